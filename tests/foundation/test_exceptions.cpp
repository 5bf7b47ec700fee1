/*
 * Checks a set of ready-made error objects, one per concrete class, that throw a pointer to
 * themselves. A table pairs each prototype with its expected field values and with five small
 * catch probes, one per handler type, and two tests walk that table row by row. The remaining
 * tests cover what a table row can't express: class relationships fixed at compile time, handlers
 * that must not match, a truly null message, and objects built directly through base-class
 * constructors. Because the throws carry pointers, the tests compare addresses to prove that the
 * caught object is the prototype itself and not a copy.
 */
#include <cstdint>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"

namespace {

// A static initializer of another translation unit may already raise an error: the prototypes
// are in place before any dynamic initialization.
const std::int64_t g_codeSeenByStaticInitializer = xExch::CReadOnly::Prototype().Code();

// Turns a text pointer into a string so that comparisons look at characters; comparing the raw
// pointers would compare addresses of literals. Null needs its own branch because building a
// std::u16string from a null pointer is undefined. Two nulls compare equal through the marker,
// which lets the table hold nullptr as an expected message.
std::u16string Text(const char16_t* text) { return text == nullptr ? u"<null>" : std::u16string(text); }

// Throws the prototype and reports whether a handler for Handler* receives the same object.
template <class Leaf, class Handler>
bool CaughtAs() {
  // Bound by reference because the address is what counts: a copy would have another address and
  // the identity check below would fail.
  const Leaf& prototype = Leaf::Prototype();
  try {
    // The exception is a pointer, so handlers match by pointer conversion: Leaf* reaches a handler
    // for Leaf*, for a pointer to an accessible, unambiguous base, or for void*.
    prototype.ThrowSelf();
  } catch (Handler* caught) {
    // Both sides become const void* so that one template serves every handler type, including
    // void, which has no relation to Leaf by inheritance. The raw addresses agree only if the
    // Handler part sits at the very start of the Leaf object; a base placed at an offset would
    // yield false even for the same object.
    return static_cast<const void*>(caught) == static_cast<const void*>(&prototype);
  } catch (...) {
  }
  // Reached when the thrown pointer didn't fit Handler* and the catch-all swallowed it, or if
  // ThrowSelf() came back. Swallowing it lets callers use false as a normal answer for handlers
  // that are expected not to match.
  return false;
}

// One expected error: the object, its catch probes and its values. The probes are plain function
// pointers because each leaf class has its own CaughtAs instantiations; a shared signature without
// parameters lets rows for unrelated classes sit in one array.
struct ErrorRow {
  // Namespace and class name joined by the macro, for example "xExch::CReadOnly". The namespace
  // matters because names such as CUnableToLoadObjectType occur in more than one.
  const char* name;
  // Not owned by the row. The pointer has the common base type, so a leaf class must derive from
  // CReportableException for its row to compile.
  const CReportableException* prototype;
  bool (*caughtAsLeaf)();
  // Probes the intermediate base class named in the row, the only handler type that has to be
  // chosen by hand for each entry.
  bool (*caughtAsFamily)();
  bool (*caughtAsReportable)();
  bool (*caughtAsRoot)();
  bool (*caughtAsVoid)();
  // The table uses 1 and 3. Rows with 1 have zero for both areaId and index, while rows with 3
  // have non-zero values for both. The value 2 appears only with the numbers-only constructor
  // tested at the end.
  std::uint64_t kind;
  // Follows the family, not the leaf: each row under xExch::CInvalidParameter has 21001 and each
  // under xExch::CInvalidOperation has 21002. The xGeneric families reuse these numbers, so a code
  // alone doesn't identify a class or even its namespace.
  std::int64_t code;
  const char16_t* category;
  // May be null, as in the CNoMemory row. Texts aren't unique either: the xGeneric and xExch
  // versions of CUnableToLoadObjectType share one message and differ in kind, code, area and
  // index.
  const char16_t* message;
  // Together with index this forms a pair that no two rows of kind 3 share, for example 110 and 4
  // for CReadOnly against 110 and 5 for CWriteOnly.
  std::uint64_t areaId;
  std::uint64_t index;
};

// Fills ErrorRow by position, so the order here must match the order of the struct's fields; a new
// or moved field needs the same change in both places. Ns is pasted in front of Name only, which
// is why Family has to be passed with its own namespace. The class is named once and used for the
// label, the prototype and all five probes, so these can't drift apart within a row.
#define ROW(Ns, Name, Family, kind, code, category, message, area, index)                           \
  ErrorRow {                                                                                     \
    #Ns "::" #Name, &Ns::Name::Prototype(), &CaughtAs<Ns::Name, Ns::Name>,                       \
        &CaughtAs<Ns::Name, Family>, &CaughtAs<Ns::Name, CReportableException>,                  \
        &CaughtAs<Ns::Name, CZORException>, &CaughtAs<Ns::Name, void>, kind, code, category,     \
        message, area, index                                                                     \
  }

// Grouped by namespace and sorted by class name within each group. A leaf class is covered by the
// table-driven tests only once it has a row here. Take the family from the class's real base and
// not from its name: xGeneric::CInvalidOperation, for one, sits under CGenericInvalidParameter and
// so expects 21001.
const ErrorRow kErrorTable[] = {
    // xGeneric
    ROW(xGeneric, CCorruptStream, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Stream is corrupt.", 125, 3),
    ROW(xGeneric, CFileErrorOrInvalidStream, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Unable to open or access file, or file contains an invalid stream.", 23, 8),
    ROW(xGeneric, CInvalidContextType, xGeneric::CGenericInvalidParameter, 1, 21001,
        u"Invalid parameter.", u"Invalid context type.", 0, 0),
    ROW(xGeneric, CInvalidControlFlag, xGeneric::CGenericInvalidParameter, 1, 21001,
        u"Invalid parameter.", u"Invalid ControlFlag.", 0, 0),
    ROW(xGeneric, CInvalidControlOnInternalObject, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Invalid control on internally allocated object.", 130, 8),
    ROW(xGeneric, CInvalidIdPointer, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"ObjectIdPtr cannot be Z_NULL.", 123, 5),
    ROW(xGeneric, CInvalidIndex, xGeneric::CGenericInvalidParameter, 1, 21001,
        u"Invalid parameter.", u"Invalid index parameter.", 0, 0),
    ROW(xGeneric, CInvalidNullResultPtr, xGeneric::CGenericInvalidParameter, 1, 21001,
        u"Invalid parameter.", u"Result pointer cannot be null.", 0, 0),
    ROW(xGeneric, CInvalidOperation, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Invalid Operation.", 45, 8),
    ROW(xGeneric, CInvalidResultType, xGeneric::CGenericInvalidParameter, 1, 21001,
        u"Invalid parameter.", u"Invalid result type.", 0, 0),
    ROW(xGeneric, CInvalidStream, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Invalid stream.", 23, 9),
    ROW(xGeneric, CInvalidStreamPointer, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"MemPtrOrFileName must be Z_NULL for Z_INQUIRE_SIZE_BYTE operation, and must not be Z_NULL otherwise.", 123, 7),
    ROW(xGeneric, CInvalidStreamType, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"StreamType must either be Z_FILE or Z_MEMORY.", 123, 6),
    ROW(xGeneric, CInvalidStreamVersion, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Invalid Version.", 98, 9),
    ROW(xGeneric, CLoadDifferentObjectType, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"When using Z_LOAD, the stream's object type must be the same as the current object type.", 130, 7),
    ROW(xGeneric, CNoMemory, xGeneric::CNoMemoryBase, 3, 21000,
        u"Not enough memory.", nullptr, 42, 1),
    ROW(xGeneric, COpNotSupportedOnSystem, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Operation not supported on the requested system.", 57, 6),
    ROW(xGeneric, CUnableToLoadObjectType, xGeneric::CGenericInvalidOperation, 1, 21002,
        u"Invalid operation.", u"Unable to load this object type.", 0, 0),
    ROW(xGeneric, CUnableToSaveObjectType, xGeneric::CGenericInvalidOperation, 1, 21002,
        u"Invalid operation.", u"Unable to save this object type.", 0, 0),
    ROW(xGeneric, CUnexpectedError, xGeneric::CGenericProcessingError, 1, 21003,
        u"Processing error.", u"An unexpected error occurred.", 0, 0),
    ROW(xGeneric, CVersionMustBeDefault, xGeneric::CGenericInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"For a Z_LOAD or Z_RESTORE Operation, Version must be set to Z_DEFAULT.", 123, 8),
    ROW(xGeneric, CWrongStreamType, xGeneric::CGenericInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Stream does not contain an object of the expected type.", 125, 2),
    // xExch
    ROW(xExch, CControlNotSupported, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"The ControlType is not supported at this time.", 125, 9),
    ROW(xExch, CDefaultAvailable, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Cannot use both +Z_AVAILABLE and +Z_DEFAULT at the same time.", 128, 4),
    ROW(xExch, CFailedOp, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"A streaming operation failed.", 129, 7),
    ROW(xExch, CGetNotSupported, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"The GetType is not supported at this time.", 129, 4),
    ROW(xExch, CInquireNotSupported, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"The InquireType is not supported at this time.", 129, 1),
    ROW(xExch, CInvalidComboFlags, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"+Z_SUPPORTED, +Z_AVAILABLE or +Z_DEFAULT cannot be used with this operation.", 128, 6),
    ROW(xExch, CInvalidOp, xExch::CInvalidOperation, 1, 21002,
        u"Invalid operation.", u"Invalid control type.", 0, 0),
    ROW(xExch, CInvalidTypeFlags, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"+Z_TYPE_[] flags cannot be used with this operation.", 128, 7),
    ROW(xExch, CInvalidValue, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Invalid control value.", 116, 5),
    ROW(xExch, CNoDefault, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"No default value is available.", 129, 8),
    ROW(xExch, CNoEmptyInput, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Empty arrays are not supported by this PutType.", 128, 8),
    ROW(xExch, CNoSpaceForArray, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"When inquiring an array, the output pointer must not be Z_NULL.", 129, 9),
    ROW(xExch, CNotAvailable, xExch::CInvalidOperation, 1, 21002,
        u"Invalid operation.", u"Result type not available.", 0, 0),
    ROW(xExch, CNullOutputPointer, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"The output pointer must not be NULL.", 6, 3),
    ROW(xExch, COneZTypeOnly, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Only one +Z_TYPE_[] flag can be used at a time.", 128, 5),
    ROW(xExch, CPutNotSupported, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"The PutType is not supported at this time.", 129, 3),
    ROW(xExch, CReadOnly, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Control type cannot be changed.", 110, 4),
    ROW(xExch, CResultNotAvailable, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"The ResultType is not available at this time.", 129, 2),
    ROW(xExch, CSupportedAvailable, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Cannot use both +Z_AVAILABLE and +Z_SUPPORTED at the same time.", 128, 3),
    ROW(xExch, CUnableToControlObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to control this object type.", 125, 4),
    ROW(xExch, CUnableToGetForObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to call Get() on this object type.", 125, 7),
    ROW(xExch, CUnableToGetResultForObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to get result for this object type.", 125, 6),
    ROW(xExch, CUnableToInquireObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to inquire this object type.", 125, 5),
    ROW(xExch, CUnableToLoadObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to load this object type.", 10, 7),
    ROW(xExch, CUnableToPutForObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to call Put() on this object type.", 125, 8),
    ROW(xExch, CUnableToSaveObjectType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Unable to save this object type.", 10, 9),
    ROW(xExch, CUnknownControlType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"This ControlType is not supported for this object type.", 116, 4),
    ROW(xExch, CUnknownGetType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"This GetType is not supported for this object type.", 128, 1),
    ROW(xExch, CUnknownInquireType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"This InquireType is not supported for this object type.", 116, 3),
    ROW(xExch, CUnknownPutType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"This PutType is not supported for this object type.", 128, 2),
    ROW(xExch, CUnknownResultType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"This ResultType is not available for this object type.", 123, 9),
    ROW(xExch, CUnsupportedStringType, xExch::CInvalidParameter, 3, 21001,
        u"Invalid parameter.", u"Z_TYPE_STRING is not supported in this case.", 179, 9),
    ROW(xExch, CWriteOnly, xExch::CInvalidOperation, 3, 21002,
        u"Invalid operation.", u"Inquire type cannot be read.", 110, 5),
    // xSimpleShape
    ROW(xSimpleShape, CEdgeResultNotSupported, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid ID. Edge Result is not supported.", 0, 0),
    ROW(xSimpleShape, CEmptyContext, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"The Context is empty. No model has been defined.", 0, 0),
    ROW(xSimpleShape, CInvalidAngle, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Angle.", 0, 0),
    ROW(xSimpleShape, CInvalidCalPixelSize, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"Target calibration pixel size is incompatible with at least one model.", 0, 0),
    ROW(xSimpleShape, CInvalidContextType, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Context Type.", 0, 0),
    ROW(xSimpleShape, CInvalidEdgeResultAngle, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Edge result. Edgel angles should have been saved.", 0, 0),
    ROW(xSimpleShape, CInvalidEdgeResultVertices, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Edge result. Line approximation should have been enabled for the edge calculation.", 0, 0),
    ROW(xSimpleShape, CInvalidGraphicListID, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Graphic List ID.", 0, 0),
    ROW(xSimpleShape, CInvalidGraphicType, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Graphics Type.", 0, 0),
    ROW(xSimpleShape, CInvalidInputUnits, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Input Units.", 0, 0),
    ROW(xSimpleShape, CInvalidModelType, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Model Type.", 0, 0),
    ROW(xSimpleShape, CInvalidNoEdge, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"The edge result target buffer contains no edges.", 0, 0),
    ROW(xSimpleShape, CInvalidNumberOfModel, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"Can't add a new model. Invalid number of model.", 0, 0),
    ROW(xSimpleShape, CInvalidNumberofGraphics, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid Number of Graphics.", 0, 0),
    ROW(xSimpleShape, CInvalidParameter, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid parameter value", 0, 0),
    ROW(xSimpleShape, CInvalidPreprocess, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"Invalid preprocess. The model is not valid with the current parameters.", 0, 0),
    ROW(xSimpleShape, CInvalidPreprocessNoModel, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"Cannot preprocess an empty context.", 0, 0),
    ROW(xSimpleShape, CInvalidStreamPtrForInquireSizeByte, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE", 0, 0),
    ROW(xSimpleShape, CInvalidTargetBufferBand, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned.", 0, 0),
    ROW(xSimpleShape, CInvalidTargetBufferEdgeCompatible, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Invalid target buffer. Edge result target buffer must be Z_KELVOR_COMPATIBLE enabled.", 0, 0),
    ROW(xSimpleShape, CInvalidTargetSizeMax, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Target size exceeds maximum supported.", 0, 0),
    ROW(xSimpleShape, CInvalidTargetSizeMin, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Target size smaller than minimum supported.", 0, 0),
    ROW(xSimpleShape, CInvalidWidthHeight, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"The major axis must be defined on the X axis.", 0, 0),
    ROW(xSimpleShape, CNoEdgeAvalaible, xSimpleShape::CKelInvalidParameter, 1, 30002,
        u"Invalid parameter.", u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation.", 0, 0),
    ROW(xSimpleShape, CNoPreprocessedForFind, xSimpleShape::CKelInvalidOperation, 1, 30003,
        u"Operation error.", u"Context is not preprocessed.", 0, 0),
};

#undef ROW

// Reads each object through the common base, so the accessors are checked the way a handler for
// CReportableException* would use them. EXPECT is used throughout so that one wrong field doesn't
// hide the other fields or the later rows.
TEST(ErrorObjectTest, EveryPrototypeCarriesItsTableValues) {
  for (const ErrorRow& row : kErrorTable) {
    // Adds the class name to failures raised during this pass of the loop; without it a mismatch
    // would show only values, not which row they came from.
    SCOPED_TRACE(row.name);
    const CReportableException& e = *row.prototype;
    EXPECT_EQ(e.Kind(), row.kind);
    EXPECT_EQ(e.Code(), row.code);
    EXPECT_EQ(Text(e.Category()), Text(row.category));
    // Text() on both sides also covers the row with a null message, where each side becomes the
    // same marker string.
    EXPECT_EQ(Text(e.Message()), Text(row.message));
    // Both extras are zero for each prototype, so they are fixed here and not given table columns.
    // Non-zero extras are exercised through CTestFamilyError.
    EXPECT_EQ(e.Extra1(), 0u);
    EXPECT_EQ(e.Extra2(), 0u);
    EXPECT_EQ(e.AreaId(), row.areaId);
    EXPECT_EQ(e.Index(), row.index);
  }
}

// Runs the five probes of each row, from the exact class up to void*. The same prototype is thrown
// five times in a row, so throwing and catching must leave it usable for the next throw.
TEST(ErrorObjectTest, EveryPrototypeIsThrownAsItselfToEveryHandlerType) {
  for (const ErrorRow& row : kErrorTable) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.caughtAsLeaf());
    // Fails if the row names a base that the leaf doesn't derive from, which ties the family
    // column to the real class hierarchy.
    EXPECT_TRUE(row.caughtAsFamily());
    EXPECT_TRUE(row.caughtAsReportable());
    EXPECT_TRUE(row.caughtAsRoot());
    // A void* handler accepts a pointer to any object type, so this holds only while the thrown
    // value is a pointer; an error thrown by value or by reference would pass it by.
    EXPECT_TRUE(row.caughtAsVoid());
  }
}

// Spells out the catch blocks by hand where CaughtAs would only give a yes or no, because here the
// caught pointers are kept and the error is read through them after the handlers have ended. That
// works because only the pointer is the exception object; the prototype it points to lives on.
TEST(ErrorObjectTest, ReadOnlyReachesEveryBaseHandlerAsTheSameObject) {
  const xExch::CReadOnly* prototype = &xExch::CReadOnly::Prototype();
  // Starts out as all nulls, so a slot whose handler never ran fails the address check below.
  const CReportableException* seen[3] = {};
  try {
    prototype->ThrowSelf();
  } catch (xExch::CInvalidOperation* e) {
    seen[0] = e;
  }
  try {
    prototype->ThrowSelf();
  } catch (CReportableException* e) {
    seen[1] = e;
  }
  try {
    prototype->ThrowSelf();
  } catch (CZORException* e) {
    // The root type has to be cast down to reach Code() and Message() through the common pointer
    // type. dynamic_cast checks the real type and gives null on a mismatch, which the assertion
    // below would then report.
    seen[2] = dynamic_cast<CReportableException*>(e);
  }
  for (const CReportableException* e : seen) {
    // Must be ASSERT and not EXPECT: it ends the test before the next lines dereference a null or
    // foreign pointer.
    ASSERT_EQ(e, prototype);
    EXPECT_EQ(e->Code(), 21002);
    EXPECT_EQ(Text(e->Message()), u"Control type cannot be changed.");
  }
  // Compares the value saved during this file's static initialization, long before the test ran,
  // with the code the same prototype reports now.
  EXPECT_EQ(g_codeSeenByStaticInitializer, 21002);
}

// Guards against mixing up classes that share a short name: CInvalidOperation exists in xGeneric
// and xExch, and CInvalidParameter in xExch and xSimpleShape, with different roles and codes.
TEST(ErrorObjectTest, ClassesOfTheSameNameStayApartByNamespace) {
  // The generic invalid-operation leaf belongs to the invalid-parameter branch.
  EXPECT_EQ(xGeneric::CInvalidOperation::Prototype().Code(), 21001);
  // Checked by the compiler, so moving the class to another branch stops the build and doesn't
  // wait for a test run.
  static_assert(std::is_base_of_v<xGeneric::CGenericInvalidParameter, xGeneric::CInvalidOperation>);
  static_assert(!std::is_base_of_v<xGeneric::CGenericInvalidOperation, xGeneric::CInvalidOperation>);
  // xExch::CInvalidOperation is a family base, not a leaf.
  static_assert(std::is_abstract_v<xExch::CInvalidOperation>);
  static_assert(std::is_abstract_v<xExch::CInvalidParameter>);
  // In contrast to its xExch namesake this is a concrete leaf with its own prototype, and its code
  // is 30002 where the xExch family uses 21001.
  EXPECT_EQ(xSimpleShape::CInvalidParameter::Prototype().Code(), 30002);
  // The handler type is unrelated to the thrown one, so the catch-all in CaughtAs takes the
  // pointer and the probe returns false. The extra parentheses keep the macro from splitting the
  // argument at the comma between the template arguments.
  EXPECT_FALSE((CaughtAs<xSimpleShape::CInvalidParameter, xExch::CInvalidParameter>()));
  // Here both classes are in xExch, but CReadOnly belongs to the CInvalidOperation family, so a
  // handler for the sibling family must not receive it.
  EXPECT_FALSE((CaughtAs<xExch::CReadOnly, xExch::CInvalidParameter>()));
}

// Compares the message with nullptr directly. The table check goes through Text(), which can't
// tell a null pointer from a real string that happens to equal the marker.
TEST(ErrorObjectTest, NoMemoryHasNoMessage) {
  const xGeneric::CNoMemory& e = xGeneric::CNoMemory::Prototype();
  EXPECT_EQ(e.Code(), 21000);
  EXPECT_EQ(Text(e.Category()), u"Not enough memory.");
  EXPECT_EQ(e.Message(), nullptr);
}

// Objects built by the caller-given constructors of the family bases and of the root.
class CTestFamilyError final : public xExch::CInvalidParameter {
 public:
  // The arguments are area 7, index 8, the message, then the extras 5 and 6. Kind, code and
  // category aren't passed; the family base supplies them, and the test below expects 3, 21001 and
  // "Invalid parameter.".
  CTestFamilyError() : xExch::CInvalidParameter(7, 8, u"custom", 5, 6) {}
  // Each concrete class has to throw for itself, because a throw uses the static type of its
  // operand: the same statement in a base would throw a base pointer, and a handler for the leaf
  // would miss it. The const_cast is needed because this is a pointer to const in a const method,
  // and such a pointer doesn't match handlers written for a plain pointer.
  [[noreturn]] void ThrowSelf() const override { throw const_cast<CTestFamilyError*>(this); }
};

// Derives straight from CReportableException, with no family in between, so nothing supplies a
// code or a category.
class CTestNumbersOnlyError final : public CReportableException {
 public:
  // Passes only area 77 and index 9.
  CTestNumbersOnlyError() : CReportableException(77, 9) {}
  [[noreturn]] void ThrowSelf() const override { throw const_cast<CTestNumbersOnlyError*>(this); }
};

// Contrasts the two ways of construction. Both objects are locals and are only read, never thrown,
// since a caught pointer to one of them would be valid only while this test body runs.
TEST(ErrorObjectTest, FamilyAndNumbersOnlyConstructorsSetTheirKinds) {
  const CTestFamilyError family;
  EXPECT_EQ(family.Kind(), 3u);
  EXPECT_EQ(family.Code(), 21001);
  EXPECT_EQ(Text(family.Category()), u"Invalid parameter.");
  EXPECT_EQ(Text(family.Message()), u"custom");
  EXPECT_EQ(family.Extra1(), 5u);
  EXPECT_EQ(family.Extra2(), 6u);
  EXPECT_EQ(family.AreaId(), 7u);
  EXPECT_EQ(family.Index(), 8u);

  const CTestNumbersOnlyError numbers;
  // Differs from the 1 and 3 of the table: this object has area and index but no code and no
  // texts.
  EXPECT_EQ(numbers.Kind(), 2u);
  EXPECT_EQ(numbers.Code(), 0);
  // Both texts are expected to be null and not empty strings, so code that reads them has to check
  // before use, as Text() does.
  EXPECT_EQ(numbers.Category(), nullptr);
  EXPECT_EQ(numbers.Message(), nullptr);
  EXPECT_EQ(numbers.AreaId(), 77u);
  EXPECT_EQ(numbers.Index(), 9u);
}

}  // namespace
