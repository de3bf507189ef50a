// The fixed capacities of the pattern store and of the refinement's tables.
// Every table keeps its capacity for the whole run; a stage that would
// overflow one says so where it fills it. The large tables (groups, peaks,
// alpha1 peaks, reflections) reserve their capacity but make their records
// only as the run uses them, so a large capacity costs a run nothing.
#pragma once

namespace draveko {

// Points of a pattern (film form: 9000 values, the first the point count).
inline constexpr int kMaxPoints = 9000;
// Peak groups: a group spans at least three points and the next one starts
// at or after its end, so a 9000-point pattern gives at most 4500 groups;
// splits only divide existing groups. The group detection stores no further
// group once the table is full.
inline constexpr int kMaxGroups = 5000;
// Stored peaks per group.
inline constexpr int kMaxGroupPeaks = 10;
// Truncation (clipped) intervals of a pattern and repaired single points.
inline constexpr int kMaxTruncations = 25;
inline constexpr int kMaxRepairs = 50;
// Rows of the candidate list of the group being detected.
inline constexpr int kMaxCandidates = 25;
// Background samples, one every 20 points.
inline constexpr int kMaxBackgroundSamples = 450;
// Noise blocks of 500 noise points.
inline constexpr int kMaxNoiseBlocks = 20;
// Second derivative values over the group being detected.
inline constexpr int kSecondDerivativeRoom = 1000;
// Peaks saved from the generated alpha1 pattern: room for every peak the
// group and peak tables can hold, so that none is ever dropped.
inline constexpr int kMaxAlpha1Peaks = kMaxGroups * kMaxGroupPeaks;
// The refinement: a group window of at most 500 points, at most 5
// subgroups of at most 8 peaks, the simplex of 27 vertices and parameter
// vectors of 24 entries.
inline constexpr int kMaxWindow = 500;
inline constexpr int kMaxSubgroups = 5;
inline constexpr int kMaxSubgroupPeaks = 8;
inline constexpr int kSimplexRows = 27;
inline constexpr int kVectorLength = 24;
// Reflections in the reflection table: room for every reflection the groups
// can give (each group at most its subgroups' peaks), so that no refined
// reflection is ever dropped.
inline constexpr int kMaxReflections = kMaxGroups * kMaxSubgroups * kMaxSubgroupPeaks;

}  // namespace draveko
