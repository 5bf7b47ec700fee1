#include "edges/row_band_tasks.h"

#include "foundation/task_group.h"

namespace {

constexpr std::int64_t kTaskLimit = 32768;  // the largest number of tasks a start may grant

}  // namespace

void RunRowBandTasks(std::int64_t& bandCount, std::int64_t sizeX, std::int64_t sizeY, std::int64_t minimumSide,
                     zor::mp::TaskEntry task, void* record) {
  bandCount = 1;
  bool done = false;
  if (sizeX > minimumSide && sizeY > minimumSide) {
    CZorMPTaskGroup group;  // worker count: ZorMP ordinal 210
    const std::int64_t wanted = sizeY / 16;
    if (group.GetWorkerCount() >= 2 && wanted >= 1 && zor::InquireTaskRefusal() <= 0) {  // host ordinal 1763
      const std::int64_t granted = group.Start(wanted, kTaskLimit);  // ZorMP ordinals 212, 214, 216
      if (granted >= 1) {
        bandCount = granted;
        if (zor::mp::SubmitTask(group.GetGroupHandle(), task, record) != 0) {  // ZorMP ordinal 223
          zor::mp::WaitTasks(group.GetGroupHandle(), zor::mp::kWaitForever);  // ZorMP ordinal 219
        } else {
          // The library refused the submission: the same bands run here, one after another.
          for (std::int64_t band = 0; band < granted; ++band) task(0, static_cast<std::int32_t>(band), record, 0);
        }
        done = true;
      }
    }
    group.EndRun();  // ZorMP ordinal 217 when parts were granted
  }
  if (!done) {
    bandCount = 1;
    task(0, 0, record, 0);
  }
}
