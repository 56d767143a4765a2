// How the wall points form rings and the rings form cells: the one place of their index arithmetic.
#pragma once

#include <array>

#include "track/wall_point_set.h"

namespace korv {

// The wall points of a WallPointSet lie in L rings of K = 2P - 2 points, ring 1 first;
// point (j, k), ring j and position k (both from 1), is number (j - 1) K + k. Positions
// 1..P come from the P points of one horizontal cut (y >= 0), positions P + 1 .. K repeat
// positions P - 1 .. 2 with y negated. Cell (j - 1) K + k joins positions k and k + 1
// (1 after K) of rings j and j + 1: M = (L - 1) K cells.
struct RingLayout {
  int P = 0;  // points per intersection
  int K = 0;  // points per ring
  int L = 0;  // rings
  int M = 0;  // wall cells

  // The layout of P points per intersection and `points` wall points: the points beyond
  // the last whole ring are not used. With P < 2 there are no rings.
  static constexpr RingLayout of(int P, int points) {
    RingLayout layout;
    layout.P = P;
    layout.K = 2 * P - 2;
    if (layout.K <= 0 || points <= 0) return layout;
    layout.L = points / layout.K;
    layout.M = layout.L > 1 ? (layout.L - 1) * layout.K : 0;
    return layout;
  }

  // The point at position k of ring j.
  constexpr int point(int j, int k) const { return (j - 1) * K + k; }
  // The ring of point n, and its position on that ring.
  constexpr int ringOf(int n) const { return (n - 1) / K + 1; }
  constexpr int positionOf(int n) const { return (n - 1) % K + 1; }
  // The position after k on its ring: the last position closes the ring with the first.
  constexpr int nextPosition(int k) const { return k == K ? 1 : k + 1; }

  // True for positions P + 1 .. K, which repeat a position of the cut with y negated.
  constexpr bool isMirrored(int k) const { return k > P; }
  // The position of the cut that a mirrored position k repeats (P - 1 for P + 1, ..., 2 for
  // K), or the mirrored position that repeats position k of the cut.
  constexpr int mirrorPosition(int k) const { return 2 * P - k; }
  // The point that mirrored point n repeats, on the same ring; 0 when n is not mirrored.
  constexpr int mirrorOf(int n) const {
    const int k = positionOf(n);
    return isMirrored(k) ? n - k + mirrorPosition(k) : 0;
  }

  // The upper ring of cell c (its first corner's), and the position of that corner.
  constexpr int ringOfCell(int c) const { return ringOf(c); }
  constexpr int positionOfCell(int c) const { return positionOf(c); }
  // The corners of cell c: positions k and k + 1 of its upper ring j, then of ring j + 1.
  constexpr std::array<int, 4> cellCorners(int c) const {
    const int j = ringOfCell(c);
    const int k = positionOfCell(c);
    const int next = nextPosition(k);
    return {point(j, k), point(j, next), point(j + 1, k), point(j + 1, next)};
  }
  // The first point of ring j and the last point of ring j.
  constexpr int firstPointOfRing(int j) const { return point(j, 1); }
  constexpr int lastPointOfRing(int j) const { return point(j, K); }
};

// The layout of `points`: K = 2P - 2, L = N / K, M = (L - 1) K (0 with at most one ring).
constexpr RingLayout ringLayout(const WallPointSet& points) {
  return RingLayout::of(points.pointsPerIntersection, points.N);
}

}  // namespace korv
