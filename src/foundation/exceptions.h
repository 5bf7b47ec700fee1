// Error objects of the module: CZORException, CReportableException, the family bases and the
// leaf classes of the xGeneric, xExch and xSimpleShape families.
//
// Error objects are never built where an error happens. Every leaf class has exactly one
// prototype in static storage, constant-initialized (so it exists before any code of the module
// runs, whatever the order of static initialization) and never changed or deleted afterwards.
// Code that meets an error either raises it with
//
//     xExch::CReadOnly::Prototype().ThrowSelf();
//
// or returns &xExch::CReadOnly::Prototype() (null meaning success) and leaves the throwing to
// its caller. ThrowSelf throws the prototype's address typed as a pointer to its leaf class, so a
// handler catches it as a pointer to the leaf, to its family base, to CReportableException, to
// CZORException or as void*. Nothing is allocated or copied; a handler reads the object and must
// not delete it. Prototypes may be thrown from any thread at the same time.
//
// Kinds: 1 = built with texts and no area, 2 = built with area id and index only (reported at the
// boundary as an unexpected internal error), 3 = built with texts, area id and index.
#pragma once

#include <cstdint>

// Abstract root of every error object.
class CZORException {
 public:
  virtual ~CZORException() = 0;
  // Throws this object as a pointer to its leaf class.
  [[noreturn]] virtual void ThrowSelf() const = 0;

  CZORException(const CZORException&) = delete;
  CZORException& operator=(const CZORException&) = delete;

 protected:
  constexpr CZORException() noexcept = default;
};

inline CZORException::~CZORException() {}

// The error object proper: a code, a category text and a message text for the host's error
// report, two extra report arguments, and the numeric origin (area id and index) of the error.
// The texts are static wide strings of the module; the object owns nothing.
class CReportableException : public CZORException {
 public:
  ~CReportableException() override {}

  std::uint64_t Kind() const noexcept { return m_kind; }
  std::int64_t Code() const noexcept { return m_code; }
  const char16_t* Category() const noexcept { return m_category; }
  // Null when the error has no message (xGeneric::CNoMemory).
  const char16_t* Message() const noexcept { return m_message; }
  std::uint64_t Extra1() const noexcept { return m_extra1; }
  std::uint64_t Extra2() const noexcept { return m_extra2; }
  std::uint64_t AreaId() const noexcept { return m_areaId; }
  std::uint64_t Index() const noexcept { return m_index; }

 protected:
  // Kind 1: texts, no area.
  constexpr CReportableException(std::int64_t code, const char16_t* category, const char16_t* message,
                                 std::uint64_t extra1, std::uint64_t extra2) noexcept
      : m_kind(1), m_code(code), m_category(category), m_message(message), m_extra1(extra1),
        m_extra2(extra2), m_areaId(0), m_index(0) {}
  // Kind 2: area id and index only.
  constexpr CReportableException(std::uint64_t areaId, std::uint64_t index) noexcept
      : m_kind(2), m_code(0), m_category(nullptr), m_message(nullptr), m_extra1(0), m_extra2(0),
        m_areaId(areaId), m_index(index) {}
  // Kind 3: texts, area id and index.
  constexpr CReportableException(std::uint64_t areaId, std::uint64_t index, std::int64_t code,
                                 const char16_t* category, const char16_t* message,
                                 std::uint64_t extra1, std::uint64_t extra2) noexcept
      : m_kind(3), m_code(code), m_category(category), m_message(message), m_extra1(extra1),
        m_extra2(extra2), m_areaId(areaId), m_index(index) {}

 private:
  std::uint64_t m_kind;
  std::int64_t m_code;
  const char16_t* m_category;
  const char16_t* m_message;
  std::uint64_t m_extra1;
  std::uint64_t m_extra2;
  std::uint64_t m_areaId;
  std::uint64_t m_index;
};

// A family base fixes the code and the category of its family; its constructors take the message
// (kind 1), or the area id, index and message (kind 3), with optional extra report arguments.
#define ZKEL_ERROR_FAMILY(Name, FamilyCode, FamilyCategory)                                        \
  class Name : public CReportableException {                                                       \
   public:                                                                                         \
    ~Name() override {}                                                                            \
                                                                                                   \
   protected:                                                                                      \
    constexpr explicit Name(const char16_t* message, std::uint64_t extra1 = 0,                     \
                            std::uint64_t extra2 = 0) noexcept                                     \
        : CReportableException(FamilyCode, FamilyCategory, message, extra1, extra2) {}             \
    constexpr Name(std::uint64_t areaId, std::uint64_t index, const char16_t* message,             \
                   std::uint64_t extra1 = 0, std::uint64_t extra2 = 0) noexcept                    \
        : CReportableException(areaId, index, FamilyCode, FamilyCategory, message, extra1, extra2) {} \
  };

// A leaf class: its default constructor gives the family base its own values; Prototype() is the
// one static object of the class.
#define ZKEL_ERROR_LEAF(Name, Base, ...)                                                           \
  class Name final : public Base {                                                                 \
   public:                                                                                         \
    constexpr Name() noexcept : Base(__VA_ARGS__) {}                                               \
    [[noreturn]] void ThrowSelf() const override { throw const_cast<Name*>(this); }                \
    static const Name& Prototype() noexcept;                                                       \
  };

// Generic object, index, stream, save and load errors.
namespace xGeneric {

ZKEL_ERROR_FAMILY(CGenericInvalidParameter, 21001, u"Invalid parameter.")
ZKEL_ERROR_FAMILY(CGenericInvalidOperation, 21002, u"Invalid operation.")
ZKEL_ERROR_FAMILY(CGenericProcessingError, 21003, u"Processing error.")

// The no-memory family carries area id and index always (kind 3).
class CNoMemoryBase : public CReportableException {
 public:
  ~CNoMemoryBase() override {}

 protected:
  constexpr CNoMemoryBase(std::uint64_t areaId, std::uint64_t index, const char16_t* message,
                          std::uint64_t extra1 = 0, std::uint64_t extra2 = 0) noexcept
      : CReportableException(areaId, index, 21000, u"Not enough memory.", message, extra1, extra2) {}
};

ZKEL_ERROR_LEAF(CCorruptStream, CGenericInvalidOperation, 125, 3, u"Stream is corrupt.")
ZKEL_ERROR_LEAF(CFileErrorOrInvalidStream, CGenericInvalidOperation, 23, 8,
                u"Unable to open or access file, or file contains an invalid stream.")
ZKEL_ERROR_LEAF(CInvalidContextType, CGenericInvalidParameter, u"Invalid context type.")
ZKEL_ERROR_LEAF(CInvalidControlFlag, CGenericInvalidParameter, u"Invalid ControlFlag.")
ZKEL_ERROR_LEAF(CInvalidControlOnInternalObject, CGenericInvalidOperation, 130, 8,
                u"Invalid control on internally allocated object.")
ZKEL_ERROR_LEAF(CInvalidIdPointer, CGenericInvalidParameter, 123, 5, u"ObjectIdPtr cannot be Z_NULL.")
ZKEL_ERROR_LEAF(CInvalidIndex, CGenericInvalidParameter, u"Invalid index parameter.")
ZKEL_ERROR_LEAF(CInvalidNullResultPtr, CGenericInvalidParameter, u"Result pointer cannot be null.")
// Belongs to the invalid-parameter branch (code 21001).
ZKEL_ERROR_LEAF(CInvalidOperation, CGenericInvalidParameter, 45, 8, u"Invalid Operation.")
ZKEL_ERROR_LEAF(CInvalidResultType, CGenericInvalidParameter, u"Invalid result type.")
ZKEL_ERROR_LEAF(CInvalidStream, CGenericInvalidOperation, 23, 9, u"Invalid stream.")
ZKEL_ERROR_LEAF(CInvalidStreamPointer, CGenericInvalidParameter, 123, 7,
                u"MemPtrOrFileName must be Z_NULL for Z_INQUIRE_SIZE_BYTE operation, and must not be "
                u"Z_NULL otherwise.")
ZKEL_ERROR_LEAF(CInvalidStreamType, CGenericInvalidParameter, 123, 6,
                u"StreamType must either be Z_FILE or Z_MEMORY.")
ZKEL_ERROR_LEAF(CInvalidStreamVersion, CGenericInvalidParameter, 98, 9, u"Invalid Version.")
ZKEL_ERROR_LEAF(CLoadDifferentObjectType, CGenericInvalidOperation, 130, 7,
                u"When using Z_LOAD, the stream's object type must be the same as the current object "
                u"type.")
// No message: reported with category "Not enough memory." alone.
ZKEL_ERROR_LEAF(CNoMemory, CNoMemoryBase, 42, 1, nullptr)
// An operation whose implementation has not been built yet.
ZKEL_ERROR_LEAF(COpNotSupportedOnSystem, CGenericInvalidOperation, 57, 6,
                u"Operation not supported on the requested system.")
ZKEL_ERROR_LEAF(CUnableToLoadObjectType, CGenericInvalidOperation, u"Unable to load this object type.")
ZKEL_ERROR_LEAF(CUnableToSaveObjectType, CGenericInvalidOperation, u"Unable to save this object type.")
ZKEL_ERROR_LEAF(CUnexpectedError, CGenericProcessingError, u"An unexpected error occurred.")
ZKEL_ERROR_LEAF(CVersionMustBeDefault, CGenericInvalidParameter, 123, 8,
                u"For a Z_LOAD or Z_RESTORE Operation, Version must be set to Z_DEFAULT.")
ZKEL_ERROR_LEAF(CWrongStreamType, CGenericInvalidOperation, 125, 2,
                u"Stream does not contain an object of the expected type.")

}  // namespace xGeneric

// Errors of the typed control, inquire, put, get and result exchange.
namespace xExch {

ZKEL_ERROR_FAMILY(CInvalidParameter, 21001, u"Invalid parameter.")
ZKEL_ERROR_FAMILY(CInvalidOperation, 21002, u"Invalid operation.")

ZKEL_ERROR_LEAF(CControlNotSupported, CInvalidOperation, 125, 9,
                u"The ControlType is not supported at this time.")
ZKEL_ERROR_LEAF(CDefaultAvailable, CInvalidParameter, 128, 4,
                u"Cannot use both +Z_AVAILABLE and +Z_DEFAULT at the same time.")
ZKEL_ERROR_LEAF(CFailedOp, CInvalidOperation, 129, 7, u"A streaming operation failed.")
ZKEL_ERROR_LEAF(CGetNotSupported, CInvalidOperation, 129, 4, u"The GetType is not supported at this time.")
ZKEL_ERROR_LEAF(CInquireNotSupported, CInvalidOperation, 129, 1,
                u"The InquireType is not supported at this time.")
ZKEL_ERROR_LEAF(CInvalidComboFlags, CInvalidParameter, 128, 6,
                u"+Z_SUPPORTED, +Z_AVAILABLE or +Z_DEFAULT cannot be used with this operation.")
ZKEL_ERROR_LEAF(CInvalidOp, CInvalidOperation, u"Invalid control type.")
ZKEL_ERROR_LEAF(CInvalidTypeFlags, CInvalidParameter, 128, 7,
                u"+Z_TYPE_[] flags cannot be used with this operation.")
ZKEL_ERROR_LEAF(CInvalidValue, CInvalidParameter, 116, 5, u"Invalid control value.")
ZKEL_ERROR_LEAF(CNoDefault, CInvalidOperation, 129, 8, u"No default value is available.")
ZKEL_ERROR_LEAF(CNoEmptyInput, CInvalidParameter, 128, 8, u"Empty arrays are not supported by this PutType.")
ZKEL_ERROR_LEAF(CNoSpaceForArray, CInvalidOperation, 129, 9,
                u"When inquiring an array, the output pointer must not be Z_NULL.")
ZKEL_ERROR_LEAF(CNotAvailable, CInvalidOperation, u"Result type not available.")
ZKEL_ERROR_LEAF(CNullOutputPointer, CInvalidParameter, 6, 3, u"The output pointer must not be NULL.")
ZKEL_ERROR_LEAF(COneZTypeOnly, CInvalidParameter, 128, 5, u"Only one +Z_TYPE_[] flag can be used at a time.")
ZKEL_ERROR_LEAF(CPutNotSupported, CInvalidOperation, 129, 3, u"The PutType is not supported at this time.")
ZKEL_ERROR_LEAF(CReadOnly, CInvalidOperation, 110, 4, u"Control type cannot be changed.")
ZKEL_ERROR_LEAF(CResultNotAvailable, CInvalidOperation, 129, 2,
                u"The ResultType is not available at this time.")
ZKEL_ERROR_LEAF(CSupportedAvailable, CInvalidParameter, 128, 3,
                u"Cannot use both +Z_AVAILABLE and +Z_SUPPORTED at the same time.")
ZKEL_ERROR_LEAF(CUnableToControlObjectType, CInvalidParameter, 125, 4, u"Unable to control this object type.")
ZKEL_ERROR_LEAF(CUnableToGetForObjectType, CInvalidParameter, 125, 7,
                u"Unable to call Get() on this object type.")
ZKEL_ERROR_LEAF(CUnableToGetResultForObjectType, CInvalidParameter, 125, 6,
                u"Unable to get result for this object type.")
ZKEL_ERROR_LEAF(CUnableToInquireObjectType, CInvalidParameter, 125, 5, u"Unable to inquire this object type.")
ZKEL_ERROR_LEAF(CUnableToLoadObjectType, CInvalidParameter, 10, 7, u"Unable to load this object type.")
ZKEL_ERROR_LEAF(CUnableToPutForObjectType, CInvalidParameter, 125, 8,
                u"Unable to call Put() on this object type.")
ZKEL_ERROR_LEAF(CUnableToSaveObjectType, CInvalidParameter, 10, 9, u"Unable to save this object type.")
ZKEL_ERROR_LEAF(CUnknownControlType, CInvalidParameter, 116, 4,
                u"This ControlType is not supported for this object type.")
ZKEL_ERROR_LEAF(CUnknownGetType, CInvalidParameter, 128, 1,
                u"This GetType is not supported for this object type.")
ZKEL_ERROR_LEAF(CUnknownInquireType, CInvalidParameter, 116, 3,
                u"This InquireType is not supported for this object type.")
ZKEL_ERROR_LEAF(CUnknownPutType, CInvalidParameter, 128, 2,
                u"This PutType is not supported for this object type.")
ZKEL_ERROR_LEAF(CUnknownResultType, CInvalidParameter, 123, 9,
                u"This ResultType is not available for this object type.")
ZKEL_ERROR_LEAF(CUnsupportedStringType, CInvalidParameter, 179, 9,
                u"Z_TYPE_STRING is not supported in this case.")
ZKEL_ERROR_LEAF(CWriteOnly, CInvalidOperation, 110, 5, u"Inquire type cannot be read.")

}  // namespace xExch

// Errors of the simple-shape finder (all of kind 1).
namespace xSimpleShape {

ZKEL_ERROR_FAMILY(CKelInvalidParameter, 30002, u"Invalid parameter.")
ZKEL_ERROR_FAMILY(CKelInvalidOperation, 30003, u"Operation error.")

ZKEL_ERROR_LEAF(CEdgeResultNotSupported, CKelInvalidParameter, u"Invalid ID. Edge Result is not supported.")
ZKEL_ERROR_LEAF(CEmptyContext, CKelInvalidOperation, u"The Context is empty. No model has been defined.")
ZKEL_ERROR_LEAF(CInvalidAngle, CKelInvalidParameter, u"Invalid Angle.")
ZKEL_ERROR_LEAF(CInvalidCalPixelSize, CKelInvalidOperation,
                u"Target calibration pixel size is incompatible with at least one model.")
ZKEL_ERROR_LEAF(CInvalidContextType, CKelInvalidParameter, u"Invalid Context Type.")
ZKEL_ERROR_LEAF(CInvalidEdgeResultAngle, CKelInvalidParameter,
                u"Invalid Edge result. Edgel angles should have been saved.")
ZKEL_ERROR_LEAF(CInvalidEdgeResultVertices, CKelInvalidParameter,
                u"Invalid Edge result. Line approximation should have been enabled for the edge "
                u"calculation.")
ZKEL_ERROR_LEAF(CInvalidGraphicListID, CKelInvalidParameter, u"Invalid Graphic List ID.")
ZKEL_ERROR_LEAF(CInvalidGraphicType, CKelInvalidParameter, u"Invalid Graphics Type.")
ZKEL_ERROR_LEAF(CInvalidInputUnits, CKelInvalidParameter, u"Invalid Input Units.")
ZKEL_ERROR_LEAF(CInvalidModelType, CKelInvalidParameter, u"Invalid Model Type.")
ZKEL_ERROR_LEAF(CInvalidNoEdge, CKelInvalidParameter, u"The edge result target buffer contains no edges.")
ZKEL_ERROR_LEAF(CInvalidNumberOfModel, CKelInvalidOperation, u"Can't add a new model. Invalid number of model.")
ZKEL_ERROR_LEAF(CInvalidNumberofGraphics, CKelInvalidParameter, u"Invalid Number of Graphics.")
ZKEL_ERROR_LEAF(CInvalidParameter, CKelInvalidParameter, u"Invalid parameter value")
ZKEL_ERROR_LEAF(CInvalidPreprocess, CKelInvalidOperation,
                u"Invalid preprocess. The model is not valid with the current parameters.")
ZKEL_ERROR_LEAF(CInvalidPreprocessNoModel, CKelInvalidOperation, u"Cannot preprocess an empty context.")
ZKEL_ERROR_LEAF(CInvalidStreamPtrForInquireSizeByte, CKelInvalidParameter,
                u"Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE")
ZKEL_ERROR_LEAF(CInvalidTargetBufferBand, CKelInvalidParameter,
                u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned.")
ZKEL_ERROR_LEAF(CInvalidTargetBufferEdgeCompatible, CKelInvalidParameter,
                u"Invalid target buffer. Edge result target buffer must be Z_KELVOR_COMPATIBLE enabled.")
ZKEL_ERROR_LEAF(CInvalidTargetSizeMax, CKelInvalidParameter, u"Target size exceeds maximum supported.")
ZKEL_ERROR_LEAF(CInvalidTargetSizeMin, CKelInvalidParameter, u"Target size smaller than minimum supported.")
ZKEL_ERROR_LEAF(CInvalidWidthHeight, CKelInvalidParameter, u"The major axis must be defined on the X axis.")
ZKEL_ERROR_LEAF(CNoEdgeAvalaible, CKelInvalidParameter,
                u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find "
                u"operation.")
ZKEL_ERROR_LEAF(CNoPreprocessedForFind, CKelInvalidOperation, u"Context is not preprocessed.")

}  // namespace xSimpleShape

#undef ZKEL_ERROR_LEAF
#undef ZKEL_ERROR_FAMILY
