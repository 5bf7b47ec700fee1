// CBandRunner: one run of band tasks on the host's parallel task library, typed over the task
// record that its bands share.
//
// A driver decides from its image whether parallel work is worth asking for, builds the runner
// (which asks the library for its worker count), asks Start for the bands it wants and, when some
// were granted, hands Run a band body and the record; Run submits the body for bands
// 0 .. granted - 1 and waits for all of them, the calling thread running the bands that no worker
// has taken yet (as a task: the host refuses nested parallel work there too). Start grants
// nothing, so that the driver does the work on the calling thread, when the library has fewer
// than two workers, nothing is wanted, the host refuses new tasks, or the group cannot be made.
// A submission that the library refuses is handled as the runner's CRefusedSubmission says. The
// run ends with the runner.
//
//   CBandRunner<CMyBandRecord> runner(CRefusedSubmission::kRunBandsHere);
//   const std::int64_t bands = runner.Start(sizeY / 16);
//   if (bands >= 1) {
//     record.bandCount = bands;
//     runner.Run(MyBand, record);              // void MyBand(CMyBandRecord&, std::int64_t band)
//   } else {
//     record.bandCount = 1;
//     MyBand(record, 0);
//   }
//
// One runner may run several bodies in turn over the bands of one Start. RunPasses runs the two
// passes of a two-pass filter in one submission: every band of the second body starts only after
// every band of the first has returned (a barrier inside the batch, so the workers go from the
// first pass to the second without a wait and a new submission on the calling thread). RunRounds
// does the same for any number of rounds of one body that takes the round besides the band, so
// that stages of their own (a filter's passes, then a stage that reads the filter's output) share
// one submission.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/task_group.h"
#include "zor/tasks.h"

// What Run does when the library refuses the submission.
enum class CRefusedSubmission {
  kRunBandsHere,   // the granted bands run one after another on the calling thread; Run answers true
  kLeaveToCaller,  // nothing runs; Run answers false and the caller does the work its own way
};

// The largest number of tasks a driver lets one start grant (the library's limit argument).
inline constexpr std::int64_t kBandTaskLimit = 32768;

template <typename Record>
class CBandRunner {
 public:
  using Body = void (*)(Record& record, std::int64_t band);

  explicit CBandRunner(CRefusedSubmission refused) : m_refused(refused) {}
  ~CBandRunner() { m_group.EndRun(); }
  CBandRunner(const CBandRunner&) = delete;
  CBandRunner& operator=(const CBandRunner&) = delete;

  std::int64_t GetWorkerCount() const noexcept { return m_group.GetWorkerCount(); }

  // Starts a run of at most `wanted` bands; answers the bands granted, 0 when the work stays on
  // the calling thread.
  std::int64_t Start(std::int64_t wanted) {
    if (m_group.GetWorkerCount() < 2 || wanted < 1 || zor::InquireTaskRefusal() > 0) return 0;
    const std::int64_t granted = m_group.Start(wanted, kBandTaskLimit);
    return granted >= 1 ? granted : 0;
  }

  // Runs the body for every band granted and waits for them; answers whether the bands ran. The
  // body is any callable as body(record, band) (a band function, a lambda, a function object);
  // the bands call it from several threads at once.
  template <typename BandBody>
  bool Run(BandBody&& body, Record& record) {
    using Callable = std::remove_reference_t<BandBody>;
    const std::int64_t bands = m_group.GetPartsGranted();
    if (bands < 1) return false;
    Submission<Callable> submission{&body, &record};
    if (zor::mp::SubmitTask(m_group.GetGroupHandle(), &Entry<Callable>, &submission) != 0) {
      zor::mp::WaitTasks(m_group.GetGroupHandle(), zor::mp::kWaitForever);
      return true;
    }
    if (m_refused == CRefusedSubmission::kLeaveToCaller) return false;
    for (std::int64_t band = 0; band < bands; ++band) body(record, band);
    return true;
  }

  // Runs the first body for every band granted, then the second for every band, and waits for
  // them; answers whether the bands ran: two rounds of one submission. A refused submission is
  // handled as for Run, the first body's bands before the second's.
  template <typename FirstBody, typename SecondBody>
  bool RunPasses(FirstBody&& first, SecondBody&& second, Record& record) {
    const auto passes = [&first, &second](Record& r, std::int64_t round, std::int64_t band) {
      if (round == 0) {
        first(r, band);
      } else {
        second(r, band);
      }
    };
    return RunRounds(2, passes, record);
  }

  // Runs body(record, round, band) for every band granted in each of `rounds` rounds (at least
  // 1), every band of a round starting only after every band of the rounds before it has
  // returned, and waits for them; answers whether the bands ran. A refused submission is handled
  // as for Run, round after round.
  template <typename RoundBody>
  bool RunRounds(std::int64_t rounds, RoundBody&& body, Record& record) {
    using Callable = std::remove_reference_t<RoundBody>;
    const std::int64_t bands = m_group.GetPartsGranted();
    if (bands < 1 || rounds < 1) return false;
    RoundSubmission<Callable> submission{&body, &record, bands};
    if (zor::mp::SubmitTaskRounds(m_group.GetGroupHandle(), &RoundEntry<Callable>, &submission, rounds) != 0) {
      zor::mp::WaitTasks(m_group.GetGroupHandle(), zor::mp::kWaitForever);
      return true;
    }
    if (m_refused == CRefusedSubmission::kLeaveToCaller) return false;
    for (std::int64_t round = 0; round < rounds; ++round) {
      for (std::int64_t band = 0; band < bands; ++band) body(record, round, band);
    }
    return true;
  }

 private:
  template <typename Callable>
  struct Submission {
    Callable* body;
    Record* record;
  };

  // The library's entry: the one place where the record crosses the library untyped.
  template <typename Callable>
  static zor::ZorInt64 Entry(zor::ZorInt64, std::int32_t band, void* submission, zor::ZorInt64) {
    const auto& s = *static_cast<const Submission<Callable>*>(submission);
    (*s.body)(*s.record, band);
    return 0;
  }

  template <typename Callable>
  struct RoundSubmission {
    Callable* body;
    Record* record;
    std::int64_t bands;
  };

  // Part i is band i mod bands of round i / bands.
  template <typename Callable>
  static zor::ZorInt64 RoundEntry(zor::ZorInt64, std::int32_t part, void* submission, zor::ZorInt64) {
    const auto& s = *static_cast<const RoundSubmission<Callable>*>(submission);
    (*s.body)(*s.record, part / s.bands, part % s.bands);
    return 0;
  }

  CRefusedSubmission m_refused;
  CZorMPTaskGroup m_group;
};
