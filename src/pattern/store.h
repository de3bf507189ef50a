// The shared pattern store: every item that the stages of one run share.
// One instance per run, all zeros (blanks for text) at the start, passed by
// reference to every stage. Nothing here is allocated during the run.
//
// The tables that the design lets overlay the observed intensities have
// storage of their own here, so nothing may read YOBS after the noise stage
// expecting the older contents either way. HSUBMX is the last column of
// SPAR, as the refinement relies on.
#pragma once
#include <cstdint>

#include "records/tables.h"

namespace draveko {

// Peak groups: a group spans at least three points and the next one starts
// at or after its end, so a 9000-point pattern gives at most 4500 groups;
// splits only divide existing groups. The table holds 5000; the group
// detection stores no further group once it is full (see DETPG).
inline constexpr int kMaxGroups = 5000;
inline constexpr int kMaxPoints = 9000;
// The refinement's tables: a group window of at most 500 points, 10 stored
// peaks per group, at most 5 subgroups of at most 8 peaks, the simplex
// table of 27 rows and 24 columns (also the length of a parameter vector).
inline constexpr int kMaxWindow = 500;
inline constexpr int kMaxGroupPeaks = 10;
inline constexpr int kMaxSubgroups = 5;
inline constexpr int kMaxSubgroupPeaks = 8;
inline constexpr int kVertRows = 27;
inline constexpr int kVertCols = 24;

struct PatternStore {
  // Title and units
  Text<80> TITLE;
  Table1<int32_t, 5> IOPAR{"IOPAR"};
  int32_t NPG = 0;

  // Pattern record
  int32_t ISK1 = 0, ISK2 = 0, NPTS = 0;
  Table1<float, kMaxPoints> YOBS{"YOBS"};

  // Smoothed record
  int32_t JGAP1 = 0, JGAP2 = 0, NSMO = 0;
  Table1<float, kMaxPoints> YSMO{"YSMO"};

  // Truncation and repair record
  int32_t NTRUNC = 0, NERR = 0;
  Table2<int32_t, 2, 25> ITRUNC{"ITRUNC"};
  Table1<float, 50> REPVAL{"REPVAL"};
  Table1<int32_t, 50> IERPOS{"IERPOS"};

  // Working peak list
  int32_t NPKL = 0;
  Table2<float, 3, 25> PKL{"PKL"};

  // Background record
  int32_t KSMP1 = 0, KSMP2 = 0, NSMP = 0;
  Table1<float, 450> BCKS{"BCKS"};

  // Noise record
  float STDNS = 0.0f;
  int32_t JGAPX = 0, JCOR1 = 0, JCOR2 = 0, NBLK = 0;
  Table1<int32_t, 20> IBLKE{"IBLKE"};
  Table1<float, 20> SDBLK{"SDBLK"};

  // Peak group and peak tables
  Table2<float, 5, kMaxGroups> PGRP{"PGRP"};
  Table3<float, 3, kMaxGroupPeaks, kMaxGroups> PKTAB{"PKTAB"};
  Table1<float, 1000> D2Y{"D2Y"};

  // Saved alpha1 peaks
  int32_t NA1PK = 0;
  Table2<float, 3, 200> A1PK{"A1PK"};

  // Refinement record
  int32_t NCON = 0, NPAR = 0, NPK = 0, IWIDRF = 0, IBEG = 0, IEND = 0, IPG = 0;
  float SATLEV = 0.0f, FRNLG = 0.0f, WPAR = 0.0f, SHCOAT = 0.0f, SHA2 = 0.0f;
  Table2<float, kVertRows, kVertCols> VERT{"VERT"};
  float WPMIN = 0.0f, CONMAX = 0.0f;
  int32_t IOFF = 0;
  float RSUMY2 = 0.0f;
  int32_t MODE = 0, IVERT = 0, NPT = 0, ISKW = 0;
  float SKWC = 0.0f;
  int32_t ISKWRF = 0;
  float HWG = 0.0f;
  int32_t NREF = 0;
  float HFAC = 0.0f, CONST = 0.0f, ARAT = 0.0f;
  int32_t NHWB = 0;
  Table1<int32_t, kMaxSubgroups> NPSUB{"NPSUB"};
  int32_t NSUB = 0, KSUB = 0;
  float TANTH = 0.0f, HWAVG = 0.0f;
  int32_t INEGH = 0;
  float POSREF = 0.0f;
  int32_t LAAG = 0, IALFA2 = 0;  // the refinement's copies of the run parameters
  Table1<int32_t, 6> ISEQ{"ISEQ"};

  // Refinement and reflection tables
  Table2<float, kMaxSubgroups, kVertCols> SPAR{"SPAR"};
  // HSUBMX(K) is SPAR(K,24): the largest height of subgroup K while the
  // order of refinement is worked out.
  float& HSUBMX(int k) { return SPAR(k, kVertCols); }
  Table2<float, kMaxSubgroupPeaks, kMaxSubgroups> PKAREA{"PKAREA"};
  Table1<float, kMaxWindow> YCALC{"YCALC"};
  Table1<float, kMaxWindow> YFIX{"YFIX"};
  Table2<float, 3, 200> REFL{"REFL"};
  Table1<float, 200> REFAR{"REFAR"};
  Table2<float, 2, 200> REFHS{"REFHS"};
};

}  // namespace draveko
