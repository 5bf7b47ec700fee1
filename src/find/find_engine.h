// The find engines that the preprocessing of the controlled search modes builds: CFindJob for
// mode 2 and CParallelFindEngine for mode 3, both on the common base CFindEngine. The context owns
// its engine and deletes it through the virtual destructor.
//
// The find driver calls Find once per find: in mode 2 with the target edge set it made, in mode 3
// with none. On true the records hold the occurrences found at the last level relative to the
// origin of region, and region (x1, y1, x2, y2) is the part of the search buffer that the engine
// searched last; the driver adds its origin to its own. The engines' own work is not available yet
// (21002) except what is noted.
#pragma once

#include "foundation/obj_array.h"
#include "zor/types.h"

class COccurrenceRecord;
class CTargetEdgeSet;

class CFindEngine {
 public:
  CFindEngine() = default;
  CFindEngine(const CFindEngine&) = delete;
  CFindEngine& operator=(const CFindEngine&) = delete;
  virtual ~CFindEngine() = default;

  // Called by the preprocess right after the engine is stored; the answer is the context's
  // preprocessed flag.
  virtual bool Initialise() = 0;
  virtual bool Find(zor::ZorId searchBuffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
                    double region[4]) = 0;
  // The engine's target stage, called by its own Find.
  virtual void PrepareTarget(CTargetEdgeSet& target) = 0;
  virtual void BeginFind() = 0;
};

class CFindJob : public CFindEngine {
 public:
  // True.
  bool Initialise() override;
  bool Find(zor::ZorId searchBuffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
            double region[4]) override;
  void PrepareTarget(CTargetEdgeSet& target) override;
  // Nothing.
  void BeginFind() override;
};

class CParallelFindEngine : public CFindEngine {
 public:
  bool Initialise() override;
  bool Find(zor::ZorId searchBuffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
            double region[4]) override;
  void PrepareTarget(CTargetEdgeSet& target) override;
  void BeginFind() override;
};
