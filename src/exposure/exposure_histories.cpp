// The Monte Carlo histories of an exposure (the estimator is stated in the header).
#include "exposure/exposure_histories.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "inversion/table_cache.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "track/range_table.h"

namespace korv {
namespace {

// Prepares tables, source scales and histogram layout once, then turns each history number into
// one scored arrival at the detector's face. prepareExposure must run first, since sampling and
// counting read the setup it returns, which the workers share. runHistories deals out blocks, and
// each history goes from sampleArrival through countArrival into the tally its worker holds. The
// block size below is part of the sharding rule: shards of one run must agree on it, or histories
// would be summed twice or not at all.
constexpr std::int64_t kHistoriesPerBlock = 8192;
constexpr double kLowestTrackEnergy = 0.1;  // [MeV]: the forward table starts there
constexpr double kCmPerUm = 1e-4;
constexpr double kDegPerRad = 180 / kPi;

// Energy nodes every 0.1 MeV and angle nodes every degree, as `invert` tabulates them (the
// same cached table serves both).
Conditions conditionsOf(const ExposureConfig& c) {
  Conditions k;
  k.detector = c.material;
  k.law = c.law;
  k.constants = c.constants;
  k.lawTable = c.lawTable;
  k.etchTime = c.etchTime;
  k.Vb = c.Vb;
  k.dataDir = c.dataDir;
  return k;
}

double highestEnergy(const ExposureConfig& c) {
  double e = 0;
  for (const ExposureSource& s : c.sources)
    for (const AlphaLine& l : s.lines) e = std::max(e, l.energy);
  return e;
}

// The largest mu / D^2 [cm^-2] from a wall point to the face: D^2 >= H^2 on the lid; on the
// side, at horizontal distance rho >= r - (half diagonal), z / (rho^2 + z^2)^(3/2) is
// largest at z = rho / sqrt(2).
double wallScoreBound(const ExposureConfig& c) {
  // The least horizontal distance from the side to a point of the face: radius 3 with a 2 by 2
  // face gives 3 - 1.414 = 1.586.
  const double rho = c.radius - std::hypot(c.faceWidth / 2, c.faceHeight / 2);
  const double lid = 1 / (c.height * c.height);
  // The side's bound rises with z up to rho / sqrt(2), so in a lower chamber it is largest at the
  // full height.
  const double z = std::min(c.height, rho / std::sqrt(2.0));
  const double side = rho > 0 ? z / std::pow(rho * rho + z * z, 1.5) : std::numeric_limits<double>::infinity();
  return std::max(lid, side);
}

PreparedSource prepareSource(const ExposureSetup& setup, const ExposureSource& s) {
  const ExposureConfig& c = setup.config;
  PreparedSource p;
  p.source = s;
  for (const AlphaLine& l : s.lines) {
    p.totalYield += l.yield;
    p.cumulative.push_back(p.totalYield);
    p.lineRange.push_back(rangeAt(setup.air, l.energy));
  }
  // The running sums become shares only now that the total is known: yields 0.2 and 0.6 give sums
  // 0.2 and 0.8, then shares 0.25 and 1.
  for (double& share : p.cumulative) share /= p.totalYield;
  const double longest = *std::max_element(p.lineRange.begin(), p.lineRange.end());
  const double area = faceArea(c);
  switch (s.origin) {
    case Origin::kGas:
      p.scale = kDecaysPerUnitExposure / 4 * s.activityRatio;
      p.largestScore = p.totalYield * longest;
      break;
    case Origin::kWalls:
      p.scale = kDecaysPerUnitExposure * s.surfaceActivity;
      p.largestScore = p.totalYield * setup.wallArea * wallScoreBound(c) / (4 * kPi);
      break;
    case Origin::kFace:
      p.scale = kDecaysPerUnitExposure * s.surfaceActivity;
      p.largestScore = p.totalYield / 2;
      break;
    case Origin::kPoint:
      p.scale = 1;
      // On the axis mu is 1 and D is the source's distance, the largest mu and the smallest D
      // possible.
      p.largestScore = p.totalYield * area / (4 * kPi * c.distance * c.distance);
      break;
  }
  return p;
}

// The table that ends lowest sets the limit, because an alpha's energy may be looked up in the
// air, foil and detector tables alike.
void checkEnergies(const ExposureSetup& setup, double detectorLast) {
  for (const ExposureSource& s : setup.config.sources) {
    for (const AlphaLine& l : s.lines) {
      double last = std::min(lastEnergy(setup.air), detectorLast);
      for (const PathTable& f : setup.foils) last = std::min(last, lastEnergy(f));
      if (l.energy > last) {
        throw RunError("source " + s.nuclide + ": " + std::to_string(l.energy) + " MeV is above the " +
                       std::to_string(last) + " MeV that the range tables reach");
      }
    }
  }
}

int lineOf(const PreparedSource& p, double u) {
  const size_t n = p.cumulative.size();
  for (size_t k = 0; k + 1 < n; ++k)
    if (u < p.cumulative[k]) return static_cast<int>(k);
  return static_cast<int>(n - 1);
}

// The distance from Q (on the bottom, z = 0) along omega (omega_z > 0) to the cylinder's
// side or lid.
double distanceToWall(const ExposureConfig& c, double qx, double qy, double ox, double oy, double oz) {
  const double lid = c.height / oz;
  const double a = ox * ox + oy * oy;
  // Straight up, the quadratic below would divide by 2a = 0.
  if (a == 0) return lid;
  const double b = 2 * (qx * ox + qy * oy);
  const double q = qx * qx + qy * qy - c.radius * c.radius;  // <= 0 inside
  // The larger root is the exit ahead of Q, as q <= 0 makes the other one zero or negative. From
  // the centre with radius 3 and a = 0.36, b = 0 and q = -9 give sqrt(12.96) / 0.72 = 5.
  const double side = (-b + std::sqrt(std::max(0.0, b * b - 4 * a * q))) / (2 * a);
  return std::min(lid, side);
}

double azimuthOf(double dx, double dy) {
  double phi = std::atan2(dy, dx) * kDegPerRad;
  if (phi < 0) phi += 360;
  // A tiny negative angle plus 360 can round to exactly 360, which has to wrap to 0.
  return phi >= 360 ? 0 : phi;
}

// The angle is taken from the surface, hence the arcsine: mu = 0.5 gives 30 degrees. The clamp
// keeps a mu rounded past 1 from giving NaN.
double angleOf(double mu) { return std::asin(std::clamp(mu, 0.0, 1.0)) * kDegPerRad; }

// The energy at the face after the point source's path at cosine mu: the foils (on the
// source or on the face) and the air between.
double pointSourceEnergy(const ExposureSetup& setup, double energy, double mu) {
  const ExposureConfig& c = setup.config;
  double foilThickness = 0;  // [um]
  for (const Foil& f : c.foils) foilThickness += f.thickness;
  // Foils take up part of the source distance and a slanting path is longer by 1 / mu: 2 cm with
  // 100 um of foil at mu = 0.5 leaves (2 - 0.01) / 0.5 = 3.98 cm of air.
  const double airPath = (c.distance - foilThickness * kCmPerUm) / mu;  // [cm]
  auto throughFoils = [&](double e) {
    for (size_t k = 0; k < c.foils.size() && e > 0; ++k) e = energyAfter(setup.foils[k], e, c.foils[k].thickness / mu);
    return e;
  };
  // The order matters because the loss in a layer depends on the energy at its entrance.
  if (!c.foilsOnFace) energy = throughFoils(energy);
  if (energy > 0) energy = energyAfter(setup.air, energy, airPath);
  if (c.foilsOnFace && energy > 0) energy = throughFoils(energy);
  return energy;
}

}  // namespace

// The order of steps counts: prepareSource reads setup.air and setup.wallArea, and checkEnergies
// runs before it so that a line above the tables throws before its range is looked up or the
// forward table is requested.
ExposureSetup prepareExposure(const ExposureConfig& config, const std::filesystem::path& cacheDir, int threads) {
  ExposureSetup setup;
  setup.config = config;
  const std::filesystem::path airFile = airTableFile(config.dataDir);
  setup.air = airAt(loadPathTable(airFile), config.temperature, config.pressure);
  setup.tablesRead.push_back(airFile);
  for (const Foil& f : config.foils) {
    setup.foils.push_back(loadPathTable(f.rangeTable));
    setup.tablesRead.push_back(f.rangeTable);
  }
  if (config.geometry == GeometryKind::kCylinder) {
    setup.wallArea = 2 * kPi * config.radius * config.height + kPi * config.radius * config.radius;
  }
  setup.conditions = conditionsOf(config);
  const std::filesystem::path detectorTable = rangeTableFile(setup.conditions);
  RangeTable detector;
  loadRangeTable(detectorTable, detector);
  setup.tablesRead.push_back(detectorTable);
  checkEnergies(setup, detector.tableEnergy[RangeTable::kRows]);
  for (const ExposureSource& s : config.sources) setup.sources.push_back(prepareSource(setup, s));
  // Rounded up to cover the highest line: 5.49 MeV needs 55 bins. At least one bin keeps the clamp
  // in energyBin valid.
  setup.layout.energyBins = std::max(1, static_cast<int>(std::ceil(highestEnergy(config) / HistogramLayout::kEnergyBin)));
  // Under kAll the response stays null and axisBins 0, which countArrival and scoreHistory rely
  // on.
  if (config.rule == CountingRule::kDeveloped) {
    const TableAxis energy = tableAxis(kLowestTrackEnergy, detector.tableEnergy[RangeTable::kRows], kTableEnergyStep);
    const TableAxis angle = tableAxis(0, 90, kTableAngleStep);
    auto response = std::make_shared<DetectorResponse>(
        setup.conditions, cachedForwardTable(setup.conditions, energy, angle, cacheDir, threads), cacheDir, threads);
    // Bins to 1 um past the largest axis of the table; a longer axis goes into the last bin.
    setup.layout.axisBins = static_cast<int>(std::ceil((response->largestMajorAxis() + 1) / HistogramLayout::kAxisBin));
    setup.response = std::move(response);
  }
  return setup;
}

// Draws the point on the face, the line, then what the origin needs. Moving or adding a draw
// changes the results of a given seed. A default Arrival, with score 0, is returned when the alpha
// stops on the way.
Arrival sampleArrival(const ExposureSetup& setup, const PreparedSource& p, RandomStream& random) {
  const ExposureConfig& c = setup.config;
  Arrival a;
  a.x = c.faceWidth * (random.uniform() - 0.5);
  a.y = c.faceHeight * (random.uniform() - 0.5);
  // Lines are drawn by their share of the yield while the score carries the total yield, so each
  // line gets its proper weight in the mean.
  const int line = lineOf(p, random.uniform());
  const double energy = p.source.lines[static_cast<size_t>(line)].energy;
  const double range = p.lineRange[static_cast<size_t>(line)];  // [cm] in air
  switch (p.source.origin) {
    case Origin::kGas: {
      // Back along omega, cosine-weighted: mu = sqrt(u).
      const double mu = std::sqrt(random.uniform());
      const double phi = 2 * kPi * random.uniform();
      const double sine = std::sqrt(1 - mu * mu);
      const double ox = sine * std::cos(phi), oy = sine * std::sin(phi);
      const double wall = c.geometry == GeometryKind::kCylinder ? distanceToWall(c, a.x, a.y, ox, oy, mu)
                                                                : std::numeric_limits<double>::infinity();
      const double length = std::min(range, wall);
      const double s = random.uniform() * length;  // the emission point on the segment
      a.score = p.totalYield * length;
      a.energy = energyAt(setup.air, range - s);
      a.angleDeg = angleOf(mu);
      // omega points from the face back to the emission point, so the alpha travels the opposite
      // way.
      a.azimuthDeg = azimuthOf(-ox, -oy);
      break;
    }
    case Origin::kWalls: {
      double wx, wy, wz;
      // Choosing the lid by its share of the area makes wall points uniform over side and lid
      // together: radius 3 and height 6 give 9 / (36 + 9) = 0.2.
      const double lidShare = kPi * c.radius * c.radius / setup.wallArea;
      const double turn = 2 * kPi * random.uniform();
      const double u = random.uniform();
      if (random.uniform() < lidShare) {
        // The square root spreads points evenly over the disc: u < 0.25 falls within half the
        // radius, which holds a quarter of the area.
        const double rho = c.radius * std::sqrt(u);
        wx = rho * std::cos(turn), wy = rho * std::sin(turn), wz = c.height;
      } else {
        wx = c.radius * std::cos(turn), wy = c.radius * std::sin(turn), wz = c.height * u;
      }
      const double dx = a.x - wx, dy = a.y - wy, dz = -wz;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d >= range) return {};
      const double mu = wz / d;
      a.score = p.totalYield * setup.wallArea * mu / (4 * kPi * d * d);
      a.energy = energyAt(setup.air, range - d);
      a.angleDeg = angleOf(mu);
      a.azimuthDeg = azimuthOf(dx, dy);
      break;
    }
    case Origin::kFace: {
      const double mu = random.uniform();  // isotropic into the detector
      a.score = p.totalYield / 2;
      a.energy = energy;
      a.angleDeg = angleOf(mu);
      a.azimuthDeg = 360 * random.uniform();
      break;
    }
    case Origin::kPoint: {
      const double dx = a.x, dy = a.y, dz = -c.distance;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double mu = c.distance / d;
      a.energy = pointSourceEnergy(setup, energy, mu);
      if (!(a.energy > 0)) return {};
      a.score = p.totalYield * faceArea(c) * mu / (4 * kPi * d * d);
      a.angleDeg = angleOf(mu);
      a.azimuthDeg = azimuthOf(dx, dy);
      break;
    }
  }
  return a;
}

// A zero score is refused first, and kAll returns before the track lookup because it has no
// response to ask. Both ends of the energy window are included.
CountedArrival countArrival(const ExposureSetup& setup, const Arrival& a) {
  const ExposureConfig& c = setup.config;
  CountedArrival out;
  if (!(a.score > 0)) return out;
  if (c.energyWindow && (a.energy < c.windowLow || a.energy > c.windowHigh)) return out;
  if (a.angleDeg < c.minAngle) return out;
  if (c.rule == CountingRule::kAll) {
    out.counts = true;
    return out;
  }
  out.track = setup.response->at(a.energy, a.angleDeg);
  out.counts = out.track.developed && out.track.majorAxis >= c.minMajorAxis;
  return out;
}

namespace {

void scoreHistory(const ExposureSetup& setup, std::int64_t h, std::uint64_t seed, ExposureTally& tally) {
  const size_t s = static_cast<size_t>(h % static_cast<std::int64_t>(setup.sources.size()));
  RandomStream random(seed, StreamPurpose::kHistory, static_cast<std::uint64_t>(h));
  const Arrival a = sampleArrival(setup, setup.sources[s], random);
  const CountedArrival counted = countArrival(setup, a);
  // Histories with score 0 count too, since the means are divided by this number. The bins' own
  // counts stay 0, and summarise divides them by the source's count.
  tally.sources[s].histories += 1;
  tally.sources[s].add(a.score, counted.counts);
  if (!(a.score > 0)) return;
  const HistogramLayout& layout = setup.layout;
  ScoreSums* bins = &tally.bins[s * static_cast<size_t>(layout.binsPerSource())];
  bins[layout.energyBin(a.energy)].add(a.score, counted.counts);
  bins[layout.angleBin(a.angleDeg)].add(a.score, counted.counts);
  if (counted.counts && layout.axisBins > 0) {
    bins[layout.majorBin(counted.track.majorAxis)].add(a.score, true);
    bins[layout.minorBin(counted.track.minorAxis)].add(a.score, true);
  }
}

}  // namespace

ExposureTally runHistories(const ExposureSetup& setup, std::uint64_t seed, std::int64_t histories, int shardIndex,
                           int shardCount, int threads) {
  const int sourceCount = static_cast<int>(setup.sources.size());
  const std::int64_t blocks = (histories + kHistoriesPerBlock - 1) / kHistoriesPerBlock;
  // Counts the blocks b with b mod shardCount equal to shardIndex. 20000 histories make 3 blocks;
  // of 2 shards, shard 0 gets (3 - 0 + 1) / 2 = 2, blocks 0 and 2, and shard 1 gets (3 - 1 + 1) /
  // 2 = 1.
  const std::int64_t mine = blocks > shardIndex ? (blocks - shardIndex + shardCount - 1) / shardCount : 0;
  if (mine > std::numeric_limits<int>::max()) throw RunError("--histories: too many blocks of histories for one shard");
  // One tally per worker at a time; the sums are exact, so which worker adds a block does
  // not matter.
  std::mutex pool;
  std::vector<std::unique_ptr<ExposureTally>> free;
  runChunks(static_cast<int>(mine), threads > 0 ? threads : availableCores(), [&](int k) {
    std::unique_ptr<ExposureTally> tally;
    {
      std::lock_guard<std::mutex> lock(pool);
      if (!free.empty()) {
        tally = std::move(free.back());
        free.pop_back();
      }
    }
    // A tally is made only when none is idle, so there are no more of them than blocks that ran at
    // once.
    if (!tally) tally = std::make_unique<ExposureTally>(sourceCount, setup.layout);
    const std::int64_t block = shardIndex + static_cast<std::int64_t>(k) * shardCount;
    const std::int64_t end = std::min(histories, (block + 1) * kHistoriesPerBlock);
    for (std::int64_t h = block * kHistoriesPerBlock; h < end; ++h) scoreHistory(setup, h, seed, *tally);
    // Locked again only to hand the tally back; the histories themselves run without the lock.
    std::lock_guard<std::mutex> lock(pool);
    free.push_back(std::move(tally));
  });
  ExposureTally total(sourceCount, setup.layout);
  for (const auto& t : free) total += *t;
  return total;
}

}  // namespace korv
