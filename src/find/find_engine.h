// The find engines that the preprocessing of the controlled search modes builds: CFindJob for
// mode 2 and CParallelFindEngine for mode 3, both on the common base CFindEngine. The context owns
// its engine and deletes it through the virtual destructor.
//
// The find driver calls Find once per find: in mode 2 with the target edge set it made, in mode 3
// with none. On true the records hold the occurrences found at the last level relative to the
// origin of region, and region (x1, y1, x2, y2) is the part of the search buffer that the engine
// searched last; the driver adds its origin to its own. The third mode's engine,
// CParallelFindEngine, is in find/parallel_find_engine.h.
#pragma once

#include <memory>

#include "find/find_search.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "zor/types.h"

class CFeatureStage;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class COccurrenceRecord;
class CTargetEdgeSet;

// True when some model state of the search, asked in model order, has candidates pending; false
// for a search without states.
bool AnyModelReady(const CFindSearch& search);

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

// The engine of the second search mode: votes the target's first-level edges for the models'
// centres, then evaluates the candidates of the peaks at the last level.
class CFindJob : public CFindEngine {
 public:
  using CModelList = CLinkedList<CGeoModel*>;
  using CEdgeSetList = CLinkedList<CModelEdgeSet>;
  using CStageList = CLinkedList<CFeatureStage>;

  // No references: Find answers false.
  CFindJob() = default;
  // The context's settings, model list, last-level edge sets and first-level stage records; none
  // owned.
  CFindJob(CGeoSearchSettings* settings, CModelList* models, CEdgeSetList* levelList, CStageList* stages) noexcept
      : m_settings(settings), m_models(models), m_levelList(levelList), m_stages(stages) {}
  ~CFindJob() override;

  // The speed's default of every model's derived value of setting 131 and its percent settings.
  static void ResolveModelDefaults(CGeoSearchSettings& settings, CModelList& models);

  // True.
  bool Initialise() override;
  bool Find(zor::ZorId searchBuffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
            double region[4]) override;
  void PrepareTarget(CTargetEdgeSet& target) override;
  // Nothing.
  void BeginFind() override;

  CFindSearch* GetSearch() const noexcept { return m_search.get(); }

 private:
  CGeoSearchSettings* m_settings = nullptr;
  CModelList* m_models = nullptr;
  CEdgeSetList* m_levelList = nullptr;
  CStageList* m_stages = nullptr;
  std::unique_ptr<CFindSearch> m_search;  // within Find only
};
