// The wall cell that a ray refracted into the pit is taken to hit: the scan over every cell, and a tree search.
#pragma once

#include <cmath>
#include <vector>

#include "optics/vec3.h"
#include "optics/wall_cells.h"

namespace korv {

// The cosine T . D of the angle between the ray and the unit direction D from centre `ci`
// to the centre `ck` of a candidate, formed term by term as the target search forms it.
// False when `ck` is `ci` (no direction to compare with the ray).
inline bool directionCosine(const Vec3& ck, const Vec3& ci, const Vec3& T, double& cosine) {
  if (ck.x == ci.x && ck.y == ci.y && ck.z == ci.z) return false;
  Vec3 D{ck.x - ci.x, ck.y - ci.y, ck.z - ci.z};
  const double length = std::sqrt(D.z * D.z + D.y * D.y + D.x * D.x);
  D = {D.x / length, D.y / length, D.z / length};
  cosine = T.y * D.y + T.z * D.z + T.x * D.x;
  return true;
}

// The same cosine for cell `candidate`; false when the candidate is none: it has no normal
// (it cannot refract the ray back into the polymer), or its centre is `ci`.
inline bool candidateCosine(const WallCell& candidate, const Vec3& ci, const Vec3& T, double& cosine) {
  return candidate.hasNormal && directionCosine(candidate.centre, ci, T, cosine);
}

// Among cells i - 1 down to 1, the one whose centre lies in the direction nearest to `T`
// seen from the centre of cell i: the smallest arc cosine of candidateCosine; a tie goes
// to the higher cell number, met first. Cells without a normal and cells with the same
// centre as cell i are no candidates; cells facing downward are. Returns 0 when there is
// no candidate (always for cell 1). The search does not test whether the ray really meets
// the cell.
//
// The reference scans every cell below i and takes the arc cosine of each.
int findTargetCellReference(const std::vector<WallCell>& cells, int i, const Vec3& T);

// The candidate centres in a tree of nested bounds (a sphere and a thickened segment per
// node), so that a search passes over every node none of whose centres can lie nearer the
// ray's direction than the best candidate found so far. Node n's first child is node n + 1.
struct TargetTree {
  static constexpr int kLeafCentres = 8;
  struct Node {
    Vec3 centre;       // of the sphere around the node's centres [um]
    double radius = 0;  // [um], slightly enlarged to cover rounding
    // A segment between two of the node's centres and a distance from it within which all
    // lie [um]: a run of centres down one column is a thin segment, not a ball.
    Vec3 segmentStart, segmentEnd;
    double segmentRadius = 0;
    int lowestCell = 0;  // the lowest cell number in the node
    int first = 0;       // its centres: first .. first + count - 1 in tree order
    int count = 0;
    int second = -1;     // the second child, -1 for a leaf
  };
  std::vector<Node> nodes;
  std::vector<Vec3> centres;  // the candidates' centres in tree order
  std::vector<int> cellOf;    // and their cell numbers
  // False when some centre lies outside the range in which the bounds are argued to hold;
  // the search then scans as the reference does.
  bool bounded = true;
};

// The tree of the cells that have a normal, its lower levels built on `threads` threads
// (the same tree on any number).
TargetTree buildTargetTree(const std::vector<WallCell>& cells, int threads = 1);

// The cell that findTargetCellReference(cells, i, T) returns, ties included, from the tree
// of the same cells.
int findTargetCell(const std::vector<WallCell>& cells, const TargetTree& tree, int i, const Vec3& T);

}  // namespace korv
