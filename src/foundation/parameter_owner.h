// CShapeObjectBase: the parameter-owner base of the simple-shape objects (contexts and results).
//
// It holds the owner's host system identifier and offers three dispatch parts: the object part
// (control, inquiry, host object type and drawing), the results part and the stream part. Each
// derived object supplies the operations that are pure here and gives them their meaning. The
// stream part's Save and Load raise "Unable to save this object type." and "Unable to load this
// object type." unless a derived object streams itself.
#pragma once

#include <cstdint>

#include "foundation/parameter.h"
#include "foundation/typed_value.h"
#include "zor/types.h"

class CControlTypeTable;
class CStreamArchive;

// Control type of the read-only setting that answers an object's owner system identifier.
inline constexpr std::int64_t kControlOwnerSystem = 1101;

// The object part.
class CShapeObjectPart {
 public:
  virtual ~CShapeObjectPart() = default;
  // Sets one setting of the object (at an index) from one double; mode as the table's control.
  virtual std::int64_t Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) = 0;
  // Writes the answer of an inquiry (the full type with its flags) through the cursor.
  virtual std::int64_t Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) = 0;
  // The host object type under which the object is registered.
  virtual std::int64_t GetHostObjectType() = 0;
  // Draws the object; nothing here.
  virtual void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t index,
                    std::int64_t controlFlag, bool check);

 protected:
  CShapeObjectPart() noexcept = default;
  CShapeObjectPart(const CShapeObjectPart&) = delete;
  CShapeObjectPart& operator=(const CShapeObjectPart&) = delete;
};

// The results part.
class CShapeResultPart {
 public:
  virtual ~CShapeResultPart() = default;
  // Reads result values of the object into the cursor.
  virtual void GetResultValues(std::int64_t index, std::int64_t resultType, CTypedValueCursor* cursor) = 0;

 protected:
  CShapeResultPart() noexcept = default;
  CShapeResultPart(const CShapeResultPart&) = delete;
  CShapeResultPart& operator=(const CShapeResultPart&) = delete;
};

// The stream part.
class CShapeStreamPart {
 public:
  virtual ~CShapeStreamPart() = default;
  // Raises xGeneric::CUnableToSaveObjectType.
  virtual void Save(CStreamArchive* archive, std::int64_t controlFlag);
  // Raises xGeneric::CUnableToLoadObjectType.
  virtual void Load(CStreamArchive* archive, std::int64_t controlFlag);
  // Refuses (raises) a save version that the object cannot be written in.
  virtual void CheckSaveVersion(double version) = 0;
  // Whether the object streams itself; false here.
  virtual bool IsStreamable();

 protected:
  CShapeStreamPart() noexcept = default;
  CShapeStreamPart(const CShapeStreamPart&) = delete;
  CShapeStreamPart& operator=(const CShapeStreamPart&) = delete;
};

class CShapeObjectBase : public CShapeObjectPart,
                         public CShapeResultPart,
                         public CShapeStreamPart,
                         public CParameterOwner {
 public:
  explicit CShapeObjectBase(zor::ZorId ownerSystem) noexcept : m_ownerSystem(ownerSystem) {}
  ~CShapeObjectBase() override = default;

  zor::ZorId GetOwnerSystem() const noexcept { return m_ownerSystem; }
  // The identifier the host gave the object when it was registered (0 before).
  zor::ZorId GetObjectId() const noexcept { return m_objectId; }
  void SetObjectId(zor::ZorId id) noexcept { m_objectId = id; }

 private:
  zor::ZorId m_ownerSystem;
  zor::ZorId m_objectId = 0;
};

// Creates the read-only parameter of control type 1101 that answers the owner's host system
// identifier (data type double, never saved) and registers it in the table. The table's owners
// must be CShapeObjectBase objects.
void RegisterOwnerSystemParameter(CControlTypeTable* table);
