// CShapeResult: the object behind a result identifier allocated for a circle or ellipse context.
// A find resets it, appends its occurrences (which the result then owns), may keep the target's
// edges, and sets its general values; the application reads it value by value, draws it, and
// sets or inquires its one setting, the output units of the reads.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/obj_array.h"
#include "foundation/parameter.h"
#include "foundation/parameter_owner.h"
#include "simpleshape/shape_occurrence.h"

class CControlTypeTable;

inline constexpr std::int64_t kHostTypeShapeResult = 0x24000010;

// Indices of a result: its general values, and every occurrence.
inline constexpr std::int64_t kShapeResultGeneral = 0x20000000;
inline constexpr std::int64_t kShapeResultAll = 0x40000000;

class CShapeResult : public CShapeObjectBase {
 public:
  CShapeResult(zor::ZorId ownerSystem, std::int64_t contextKind);
  ~CShapeResult() override;

  // ---- The object part ----
  // Index Z_DEFAULT or the general index; the settings table decides the rest.
  std::int64_t Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) override;
  std::int64_t Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) override;
  std::int64_t GetHostObjectType() override { return kHostTypeShapeResult; }
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t index,
            std::int64_t controlFlag, bool check) override;
  // Reads values in the requested units: sets the unit-conversion flag, then GetResultValues.
  void GetResult(std::int64_t index, std::int64_t resultType, std::int64_t requestedUnits,
                 CTypedValueCursor* cursor);
  // The calibration the host associates with the result identifier (0: none).
  zor::ZorId GetCalibration() const;
  void DrawOccurrence(CShapeOccurrence* occurrence, zor::ZorId graphicContext, zor::ZorId destination,
                      std::int64_t operation, std::int64_t controlFlag, bool check);

  // ---- The results part ----
  void GetResultValues(std::int64_t index, std::int64_t resultType, CTypedValueCursor* cursor) override;

  // ---- The stream part: a result is never streamed ----
  void CheckSaveVersion(double) override {}

  // ---- What the find does ----
  // Empties the result before a find: the saved edges go, the occurrences go, no time-out.
  void Reset();
  // Sorts the occurrences by score, best first, and keeps the first `number` (0x40000000: all).
  void SortAndKeep(std::int64_t number);
  // Appends an occurrence, which the result then owns.
  void AppendOccurrence(std::unique_ptr<CShapeOccurrence> occurrence);
  // The target's edges of the find (an edge result the result then owns) and their calibration.
  void SetSavedTargetEdges(zor::ZorId edges, zor::ZorId calibration) noexcept;
  void SetTimedOut(bool timedOut) noexcept { m_timedOut = timedOut ? 1 : 0; }
  void SetContextIdentifier(std::int64_t id) noexcept { m_contextIdentifier = id; }

  std::int64_t GetOccurrenceCount() const noexcept { return m_occurrences.GetSize(); }
  CShapeOccurrence* OccurrenceAt(std::int64_t index) const noexcept { return m_occurrences[index]; }
  std::int64_t GetContextKind() const noexcept { return m_contextKind; }
  zor::ZorId GetSavedTargetEdges() const noexcept { return m_savedTargetEdges; }
  zor::ZorId GetSavedTargetCalibration() const noexcept { return m_savedTargetCalibration; }
  bool IsTimedOut() const noexcept { return m_timedOut != 0; }
  // Whether the values of the last GetResult are converted from world to pixel units.
  bool ConvertsUnits() const noexcept { return m_unitConversion != 0; }

 private:
  std::shared_ptr<CControlTypeTable> SettingsTable();
  std::shared_ptr<CControlTypeTable> GeneralTable();
  void RegisterSettings(CControlTypeTable* table);
  void RegisterGeneralValues(CControlTypeTable* table);
  // An occurrence index (0 .. count - 1), else "Invalid index parameter.".
  std::int64_t CheckedOccurrenceIndex(std::int64_t index) const;
  void CheckDraw(std::int64_t operation, std::int64_t index, std::int64_t controlFlag) const;
  void DrawSavedTargetEdges(zor::ZorId graphicContext, zor::ZorId destination) const;
  void FreeSavedTargetEdges() noexcept;
  std::int64_t OccurrenceCountValue() const { return m_occurrences.GetSize(); }

  zor::ZorId m_savedTargetEdges = 0;        // owned
  zor::ZorId m_savedTargetCalibration = 0;  // not owned
  std::int64_t m_contextKind;
  CSettingValue<std::int64_t> m_outputUnits;
  std::int64_t m_targetEdgesSaved = 0;
  std::int64_t m_contextIdentifier = 0;
  std::int64_t m_timedOut = 0;
  COwnedPtrArray<CShapeOccurrence> m_occurrences;
  std::uint8_t m_unitConversion = 0;  // starts at no conversion
};
