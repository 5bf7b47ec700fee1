/*
 * Writes a drawing as DXF text: fixed tables of groups supply the parts that do not depend on the
 * drawing, and its layers, blocks and entities are written between them. CDxfDrawing::Write sets
 * the order of the sections, and the CDxfWriter functions reduce each group to a code line and a
 * value line on a CDxfStream. The same path measures and writes, since a stream with output off
 * still counts, so the text must depend only on the drawing and the clock. The drawing's read
 * functions, at the end, wrap a file or a block in a stream and hand it to CDxfReader.
 */
#include "persistence/dxf_writer.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "foundation/grow_array.h"
#include "persistence/dxf_drawing.h"
#include "persistence/dxf_reader.h"
#include "persistence/dxf_stream.h"
#include "persistence/dxf_text.h"

namespace {

using W = CDxfWriter;

// A template group's value: a fixed text, or one that the drawing or the moment gives.
enum class TemplateValue : std::int32_t { kText, kCurrentLayer, kDateStamp, kApplicationName };

// One code and value pair of a template. The text is used for kText alone; for the other kinds it
// is null and WriteTemplate supplies the value, so a null text must not be combined with kText.
struct CTemplateGroup {
  std::int32_t code;
  const char* text;
  TemplateValue value = TemplateValue::kText;
};

// The R14 defaults, as every written text carries them.
constexpr CTemplateGroup kHeaderVariables[] = {
    {9, "$ACADVER"}, {1, "AC1014"}, {9, "$ACADMAINTVER"}, {70, "0"}, {9, "$INSBASE"}, {10, "0.0"},
    {20, "0.0"}, {30, "0.0"}, {9, "$EXTMIN"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {9, "$EXTMAX"},
    {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {9, "$LIMMIN"}, {10, "0.0"}, {20, "0.0"}, {9, "$LIMMAX"},
    {10, "0.0"}, {20, "0.0"}, {9, "$ORTHOMODE"}, {70, "0"}, {9, "$REGENMODE"}, {70, "1"}, {9, "$FILLMODE"},
    {70, "1"}, {9, "$QTEXTMODE"}, {70, "0"}, {9, "$MIRRTEXT"}, {70, "1"}, {9, "$DRAGMODE"}, {70, "2"},
    {9, "$LTSCALE"}, {40, "1.0"}, {9, "$OSMODE"}, {70, "0"}, {9, "$ATTMODE"}, {70, "1"}, {9, "$TEXTSIZE"},
    {40, "2.5"}, {9, "$TRACEWID"}, {40, "1.0"}, {9, "$TEXTSTYLE"}, {7, "STANDARD"}, {9, "$CLAYER"},
    {8, nullptr, TemplateValue::kCurrentLayer}, {9, "$CELTYPE"}, {6, "BYLAYER"}, {9, "$CECOLOR"}, {62, "256"},
    {9, "$CELTSCALE"}, {40, "1.0"}, {9, "$DELOBJ"}, {70, "1"}, {9, "$DISPSILH"}, {70, "0"}, {9, "$DIMSCALE"},
    {40, "1.0"}, {9, "$DIMASZ"}, {40, "2.5"}, {9, "$DIMEXO"}, {40, "1.0"}, {9, "$DIMDLI"}, {40, "1.0"},
    {9, "$DIMRND"}, {40, "0.0"}, {9, "$DIMDLE"}, {40, "0.0"}, {9, "$DIMEXE"}, {40, "1.0"}, {9, "$DIMTP"},
    {40, "0.0"}, {9, "$DIMTM"}, {40, "0.0"}, {9, "$DIMTXT"}, {40, "2.5"}, {9, "$DIMCEN"}, {40, "2.5"},
    {9, "$DIMTSZ"}, {40, "0.0"}, {9, "$DIMTOL"}, {70, "0"}, {9, "$DIMLIM"}, {70, "0"}, {9, "$DIMTIH"},
    {70, "0"}, {9, "$DIMTOH"}, {70, "0"}, {9, "$DIMSE1"}, {70, "0"}, {9, "$DIMSE2"}, {70, "0"},
    {9, "$DIMTAD"}, {70, "1"}, {9, "$DIMZIN"}, {70, "8"}, {9, "$DIMBLK"}, {1, ""}, {9, "$DIMASO"}, {70, "1"},
    {9, "$DIMSHO"}, {70, "1"}, {9, "$DIMPOST"}, {1, ""}, {9, "$DIMAPOST"}, {1, ""}, {9, "$DIMALT"}, {70, "0"},
    {9, "$DIMALTD"}, {70, "4"}, {9, "$DIMALTF"}, {40, "1.0"}, {9, "$DIMLFAC"}, {40, "1.0"}, {9, "$DIMTOFL"},
    {70, "1"}, {9, "$DIMTVP"}, {40, "0.0"}, {9, "$DIMTIX"}, {70, "0"}, {9, "$DIMSOXD"}, {70, "0"},
    {9, "$DIMSAH"}, {70, "0"}, {9, "$DIMBLK1"}, {1, ""}, {9, "$DIMBLK2"}, {1, ""}, {9, "$DIMSTYLE"},
    {2, "STANDARD"}, {9, "$DIMCLRD"}, {70, "0"}, {9, "$DIMCLRE"}, {70, "0"}, {9, "$DIMCLRT"}, {70, "0"},
    {9, "$DIMTFAC"}, {40, "1.0"}, {9, "$DIMGAP"}, {40, "0.625"}, {9, "$DIMJUST"}, {70, "0"}, {9, "$DIMSD1"},
    {70, "0"}, {9, "$DIMSD2"}, {70, "0"}, {9, "$DIMTOLJ"}, {70, "1"}, {9, "$DIMTZIN"}, {70, "0"},
    {9, "$DIMALTZ"}, {70, "0"}, {9, "$DIMALTTZ"}, {70, "0"}, {9, "$DIMFIT"}, {70, "3"}, {9, "$DIMUPT"},
    {70, "0"}, {9, "$DIMUNIT"}, {70, "8"}, {9, "$DIMDEC"}, {70, "4"}, {9, "$DIMTDEC"}, {70, "4"},
    {9, "$DIMALTU"}, {70, "8"}, {9, "$DIMALTTD"}, {70, "4"}, {9, "$DIMTXSTY"}, {7, "STANDARD"},
    {9, "$DIMAUNIT"}, {70, "0"}, {9, "$LUNITS"}, {70, "2"}, {9, "$LUPREC"}, {70, "4"}, {9, "$SKETCHINC"},
    {40, "1.0"}, {9, "$FILLETRAD"}, {40, "10.0"}, {9, "$AUNITS"}, {70, "0"}, {9, "$AUPREC"}, {70, "0"},
    {9, "$MENU"}, {1, "."}, {9, "$ELEVATION"}, {40, "0.0"}, {9, "$PELEVATION"}, {40, "0.0"},
    {9, "$THICKNESS"}, {40, "0.0"}, {9, "$LIMCHECK"}, {70, "0"}, {9, "$BLIPMODE"}, {70, "0"},
    {9, "$CHAMFERA"}, {40, "10.0"}, {9, "$CHAMFERB"}, {40, "10.0"}, {9, "$CHAMFERC"}, {40, "20.0"},
    {9, "$CHAMFERD"}, {40, "0.0"}, {9, "$SKPOLY"}, {70, "0"}, {9, "$TDCREATE"},
    {40, nullptr, TemplateValue::kDateStamp}, {9, "$TDUPDATE"}, {40, nullptr, TemplateValue::kDateStamp},
    {9, "$TDINDWG"}, {40, "0.0000000000"}, {9, "$TDUSRTIMER"}, {40, "0.0000000000"}, {9, "$USRTIMER"},
    {70, "1"}, {9, "$ANGBASE"}, {50, "0.0"}, {9, "$ANGDIR"}, {70, "0"}, {9, "$PDMODE"}, {70, "0"},
    {9, "$PDSIZE"}, {40, "0.0"}, {9, "$PLINEWID"}, {40, "0.0"}, {9, "$COORDS"}, {70, "1"}, {9, "$SPLFRAME"},
    {70, "0"}, {9, "$SPLINETYPE"}, {70, "6"}, {9, "$SPLINESEGS"}, {70, "8"}, {9, "$ATTDIA"}, {70, "0"},
    {9, "$ATTREQ"}, {70, "1"}, {9, "$HANDLING"}, {70, "1"}, {9, "$HANDSEED"}, {5, "4A"}, {9, "$SURFTAB1"},
    {70, "6"}, {9, "$SURFTAB2"}, {70, "6"}, {9, "$SURFTYPE"}, {70, "6"}, {9, "$SURFU"}, {70, "6"},
    {9, "$SURFV"}, {70, "6"}, {9, "$UCSNAME"}, {2, ""}, {9, "$UCSORG"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {9, "$UCSXDIR"}, {10, "1.0"}, {20, "0.0"}, {30, "0.0"}, {9, "$UCSYDIR"}, {10, "0.0"}, {20, "1.0"},
    {30, "0.0"}, {9, "$PUCSNAME"}, {2, ""}, {9, "$PUCSORG"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {9, "$PUCSXDIR"}, {10, "1.0"}, {20, "0.0"}, {30, "0.0"}, {9, "$PUCSYDIR"}, {10, "0.0"}, {20, "1.0"},
    {30, "0.0"}, {9, "$USERI1"}, {70, "0"}, {9, "$USERI2"}, {70, "0"}, {9, "$USERI3"}, {70, "0"},
    {9, "$USERI4"}, {70, "0"}, {9, "$USERI5"}, {70, "0"}, {9, "$USERR1"}, {40, "0.0"}, {9, "$USERR2"},
    {40, "0.0"}, {9, "$USERR3"}, {40, "0.0"}, {9, "$USERR4"}, {40, "0.0"}, {9, "$USERR5"}, {40, "0.0"},
    {9, "$WORLDVIEW"}, {70, "1"}, {9, "$SHADEDGE"}, {70, "0"}, {9, "$SHADEDIF"}, {70, "70"}, {9, "$TILEMODE"},
    {70, "1"}, {9, "$MAXACTVP"}, {70, "48"}, {9, "$PINSBASE"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {9, "$PLIMCHECK"}, {70, "0"}, {9, "$PEXTMIN"}, {10, "1.000000E+20"}, {20, "1.000000E+20"},
    {30, "1.000000E+20"}, {9, "$PEXTMAX"}, {10, "-1.000000E+20"}, {20, "-1.000000E+20"},
    {30, "-1.000000E+20"}, {9, "$PLIMMIN"}, {10, "0.0"}, {20, "0.0"}, {9, "$PLIMMAX"}, {10, "0.0"},
    {20, "0.0"}, {9, "$UNITMODE"}, {70, "0"}, {9, "$VISRETAIN"}, {70, "1"}, {9, "$PLINEGEN"}, {70, "0"},
    {9, "$PSLTSCALE"}, {70, "1"}, {9, "$TREEDEPTH"}, {70, "3020"}, {9, "$PICKSTYLE"}, {70, "1"},
    {9, "$CMLSTYLE"}, {2, "STANDARD"}, {9, "$CMLJUST"}, {70, "0"}, {9, "$CMLSCALE"}, {40, "1.0"},
    {9, "$PROXYGRAPHICS"}, {70, "1"}, {9, "$MEASUREMENT"}, {70, "0"},
};

// A complete section, from SECTION to ENDSEC. It declares the class LWPOLYLINE, whose group 3 is
// the application name that WriteTemplate puts in quotes.
constexpr CTemplateGroup kClassesSection[] = {
    {0, "SECTION"}, {2, "CLASSES"}, {0, "CLASS"}, {1, "LWPOLYLINE"}, {2, "AcDbPolyline"},
    {3, nullptr, TemplateValue::kApplicationName}, {90, "0"}, {280, "0"}, {281, "1"}, {0, "ENDSEC"},
};

// Stops inside the LAYER table, after the layer 0 and without an ENDTAB, so that the drawing's own
// layers can follow as further records. kTablesAfterLayers has to come next to close the table.
// The line type CONTINUOUS, which the layer records name, is defined here, ahead of its first use.
constexpr CTemplateGroup kTablesBeforeLayers[] = {
    {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VPORT"}, {5, "2F"}, {100, "AcDbSymbolTable"}, {70, "2"},
    {0, "VPORT"}, {5, "49"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbViewportTableRecord"}, {2, "*ACTIVE"},
    {70, "0"}, {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "1.0"}, {12, "0.0"}, {22, "0.0"}, {13, "0.0"},
    {23, "0.0"}, {14, "1.0"}, {24, "1.0"}, {15, "0.0"}, {25, "0.0"}, {16, "0.0"}, {26, "-0.000000001"},
    {36, "-1.0"}, {17, "0.0"}, {27, "0.0"}, {37, "0.0"}, {40, "1.0"}, {41, "1.0"}, {42, "50.0"}, {43, "0.0"},
    {44, "0.0"}, {50, "0.0"}, {51, "0.0"}, {71, "0"}, {72, "100"}, {73, "1"}, {74, "1"}, {75, "0"}, {76, "0"},
    {77, "0"}, {78, "0"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "LTYPE"}, {5, "2C"}, {100, "AcDbSymbolTable"},
    {70, "1"}, {0, "LTYPE"}, {5, "39"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLinetypeTableRecord"},
    {2, "BYBLOCK"}, {70, "0"}, {3, ""}, {72, "65"}, {73, "0"}, {40, "0.0"}, {0, "LTYPE"}, {5, "3A"},
    {100, "AcDbSymbolTableRecord"}, {100, "AcDbLinetypeTableRecord"}, {2, "BYLAYER"}, {70, "0"}, {3, ""},
    {72, "65"}, {73, "0"}, {40, "0.0"}, {0, "LTYPE"}, {5, "3B"}, {100, "AcDbSymbolTableRecord"},
    {100, "AcDbLinetypeTableRecord"}, {2, "CONTINUOUS"}, {70, "0"}, {3, "Solid line"}, {72, "65"}, {73, "0"},
    {40, "0.0"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}, {5, "29"}, {100, "AcDbSymbolTable"}, {70, "3"},
    {0, "LAYER"}, {5, "35"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}, {2, "0"},
    {70, "0"}, {62, "7"}, {6, "CONTINUOUS"},
};

// Begins with the ENDTAB of the LAYER table that kTablesBeforeLayers leaves open and ends with the
// ENDSEC of the whole section. It defines the text style and dimension style STANDARD that
// $TEXTSTYLE and $DIMSTYLE name in the header. The DIMSTYLE record carries its handle in group
// 105, because its group 5 holds another value, and its group 340 points at the text style by
// handle 36: change one and the other must follow.
constexpr CTemplateGroup kTablesAfterLayers[] = {
    {0, "ENDTAB"}, {0, "TABLE"}, {2, "STYLE"}, {5, "2A"}, {100, "AcDbSymbolTable"}, {70, "1"}, {0, "STYLE"},
    {5, "36"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbTextStyleTableRecord"}, {2, "STANDARD"}, {70, "0"},
    {40, "0.0"}, {41, "1.0"}, {50, "0.0"}, {71, "0"}, {42, "0.2"}, {3, "txt"}, {4, ""}, {0, "ENDTAB"},
    {0, "TABLE"}, {2, "VIEW"}, {5, "2D"}, {100, "AcDbSymbolTable"}, {70, "0"}, {0, "ENDTAB"}, {0, "TABLE"},
    {2, "UCS"}, {5, "2E"}, {100, "AcDbSymbolTable"}, {70, "0"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "APPID"},
    {5, "30"}, {100, "AcDbSymbolTable"}, {70, "1"}, {0, "APPID"}, {5, "37"}, {100, "AcDbSymbolTableRecord"},
    {100, "AcDbRegAppTableRecord"}, {2, "ACAD"}, {70, "0"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "DIMSTYLE"},
    {5, "31"}, {100, "AcDbSymbolTable"}, {70, "1"}, {0, "DIMSTYLE"}, {105, "48"},
    {100, "AcDbSymbolTableRecord"}, {100, "AcDbDimStyleTableRecord"}, {2, "STANDARD"}, {70, "0"}, {3, ""},
    {4, ""}, {5, ""}, {6, ""}, {7, ""}, {40, "1.0"}, {41, "1.0"}, {42, "0.0625"}, {43, "1.0"}, {44, "1.0"},
    {45, "0.0"}, {46, "0.0"}, {47, "0.0"}, {48, "0.0"}, {140, "1.0"}, {141, "1.0"}, {142, "0.0"},
    {143, "1.0"}, {144, "1.0"}, {145, "0.0"}, {146, "1.0"}, {147, "1.0"}, {71, "0"}, {72, "0"}, {73, "1"},
    {74, "1"}, {75, "0"}, {76, "0"}, {77, "0"}, {78, "0"}, {170, "0"}, {171, "2"}, {172, "0"}, {173, "0"},
    {174, "0"}, {175, "0"}, {176, "0"}, {177, "0"}, {178, "0"}, {270, "2"}, {271, "4"}, {272, "4"},
    {273, "2"}, {274, "2"}, {340, "36"}, {275, "0"}, {280, "0"}, {281, "0"}, {282, "0"}, {283, "1"},
    {284, "0"}, {285, "0"}, {286, "0"}, {287, "3"}, {288, "0"}, {0, "ENDTAB"}, {0, "TABLE"},
    {2, "BLOCK_RECORD"}, {5, "28"}, {100, "AcDbSymbolTable"}, {70, "0"}, {0, "BLOCK_RECORD"}, {5, "3F"},
    {100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, "*MODEL_SPACE"}, {0, "BLOCK_RECORD"},
    {5, "3C"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, "*PAPER_SPACE"},
    {0, "ENDTAB"}, {0, "ENDSEC"},
};

// Holds the two space blocks named by the BLOCK_RECORD table, each closed by its ENDBLK, but no
// ENDSEC: the drawing's blocks go into the same section and WriteBlocksSection closes it. Group 67
// with the value 1 marks the parts that belong to paper space.
constexpr CTemplateGroup kBlocksBeforeDrawingBlocks[] = {
    {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {5, "40"}, {100, "AcDbEntity"}, {8, "0"},
    {100, "AcDbBlockBegin"}, {2, "*MODEL_SPACE"}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {3, "*MODEL_SPACE"}, {1, ""}, {0, "ENDBLK"}, {5, "41"}, {100, "AcDbEntity"}, {8, "0"},
    {100, "AcDbBlockEnd"}, {0, "BLOCK"}, {5, "3D"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"},
    {100, "AcDbBlockBegin"}, {2, "*PAPER_SPACE"}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
    {3, "*PAPER_SPACE"}, {1, ""}, {0, "ENDBLK"}, {5, "3E"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"},
    {100, "AcDbBlockEnd"},
};

// The objects refer to one another by handle: the dictionary 33 lists 34 and 42, the dictionary 42
// lists the line style 43, and each group 330 names the owner in return (34 and 42 name 33, 43
// names 42). A changed handle has to change in both places.
constexpr CTemplateGroup kObjectsSection[] = {
    {0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {5, "33"}, {100, "AcDbDictionary"}, {3, "ACAD_GROUP"},
    {350, "34"}, {3, "ACAD_MLINESTYLE"}, {350, "42"}, {0, "DICTIONARY"}, {5, "34"}, {102, "{ACAD_REACTORS"},
    {330, "33"}, {102, "}"}, {100, "AcDbDictionary"}, {0, "DICTIONARY"}, {5, "42"}, {102, "{ACAD_REACTORS"},
    {330, "33"}, {102, "}"}, {100, "AcDbDictionary"}, {3, "STANDARD"}, {350, "43"}, {0, "MLINESTYLE"},
    {5, "43"}, {102, "{ACAD_REACTORS"}, {330, "42"}, {102, "}"}, {100, "AcDbMlineStyle"}, {2, "STANDARD"},
    {70, "0"}, {3, ""}, {62, "256"}, {51, "90.0"}, {52, "90.0"}, {71, "2"}, {49, "0.5"}, {62, "256"},
    {6, "BYLAYER"}, {49, "-0.5"}, {62, "256"}, {6, "BYLAYER"}, {0, "ENDSEC"},
};
std::int64_t SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Atomic, so that SetClock may swap the clock while another thread takes a date stamp. It is never
// null: it starts as SystemClock, and SetClock puts SystemClock in place of a null.
std::atomic<W::Clock> g_clock{&SystemClock};

// What the variable template values of one text stand for.
struct CTemplateContext {
  // The defaults serve the sections whose templates have no layer or date group; such a group
  // added there would print an empty name or a zero stamp until its section fills the context.
  CWideString currentLayer;
  double dateStamp = 0.0;
};

// The array is taken by reference so that its length comes from its type: a group added to a table
// is written without a count to update. The groups go out in table order, which matters in DXF,
// where a group belongs to the record or variable before it.
template <std::size_t N>
void WriteTemplate(const CTemplateGroup (&groups)[N], const CTemplateContext& context, CDxfStream& stream) {
  for (const CTemplateGroup& group : groups) {
    switch (group.value) {
      case TemplateValue::kText: W::WriteGroup(group.code, group.text, stream); break;
      case TemplateValue::kCurrentLayer: W::WriteGroup(group.code, context.currentLayer, stream); break;
      case TemplateValue::kDateStamp: W::WriteGroupDouble(group.code, context.dateStamp, stream); break;
      // The value is put together from three pieces, so the group is written by hand: the code, a
      // line feed, then the name between double quotes and the closing line feed.
      case TemplateValue::kApplicationName:
        W::WriteInt64(group.code, stream);
        W::WriteText("\n\"", stream);
        W::WriteText(W::kApplicationName, stream);
        W::WriteText("\"\n", stream);
        break;
    }
  }
}

// The integer part, by truncation towards zero.
double WholePart(double value) { return std::trunc(value); }

// Entities go out in list order, and each one writes its own groups. Positions are stepped by
// MoveToFirst and MoveNext, whose answer tells whether the position stands on an entry, so an
// empty list writes nothing.
void WriteEntityList(const COwnedList<CDxfEntity>& list, CDxfStream& stream) {
  auto position = list.MakePosition();
  for (bool on = list.MoveToFirst(position); on; on = list.MoveNext(position)) list.PayloadAt(position)->Write(stream);
}

}  // namespace

// ---- Values and groups -------------------------------------------------------------------------

void CDxfWriter::WriteText(const char* text, CDxfStream& stream) {
  std::int64_t length = 0;
  while (text[length] != 0) ++length;
  // An empty text makes no call to the stream. The value line still exists, because the group
  // functions write its line feed separately.
  if (length > 0) stream.Write(text, 1, length);
}

void CDxfWriter::WriteString(const CWideString& text, CDxfStream& stream) {
  const std::int64_t length = text.GetLength();
  if (length == 0) return;
  CGrowArray<char> narrow(length);
  const char16_t* wide = text.GetText();
  // One byte goes out per character, holding its low eight bits: U+00E9 becomes the byte 0xE9,
  // which the stream reads back as U+00E9, while U+0141 becomes 0x41. The byte count therefore
  // equals the text length, which the measured size relies on.
  for (std::int64_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(wide[i] & 0xFF);
  stream.Write(narrow.GetData(), 1, length);
}

// The decimals are always 16, so 2.5 is written as 2.5000000000000000, unlike the short values
// such as 2.5 in the templates, which go out as they stand.
void CDxfWriter::WriteDouble(double value, CDxfStream& stream) { WriteString(DxfFormatDouble(value), stream); }

void CDxfWriter::WriteInt64(std::int64_t value, CDxfStream& stream) { WriteString(DxfFormatInt64(value), stream); }

// A group is two lines, so code 70 with the text 0 gives "70", line feed, "0", line feed. An empty
// text leaves an empty second line, which has to be there: a reader takes lines in pairs, and a
// missing one would turn the next code into a value.
void CDxfWriter::WriteGroup(std::int64_t code, const char* text, CDxfStream& stream) {
  WriteInt64(code, stream);
  WriteText("\n", stream);
  WriteText(text, stream);
  WriteText("\n", stream);
}

void CDxfWriter::WriteGroup(std::int64_t code, const CWideString& text, CDxfStream& stream) {
  WriteInt64(code, stream);
  WriteText("\n", stream);
  WriteString(text, stream);
  WriteText("\n", stream);
}

void CDxfWriter::WriteGroupDouble(std::int64_t code, double value, CDxfStream& stream) {
  WriteInt64(code, stream);
  WriteText("\n", stream);
  WriteDouble(value, stream);
  WriteText("\n", stream);
}

void CDxfWriter::WriteGroupInt64(std::int64_t code, std::int64_t value, CDxfStream& stream) {
  WriteInt64(code, stream);
  WriteText("\n", stream);
  WriteInt64(value, stream);
  WriteText("\n", stream);
}

// ---- Sections ----------------------------------------------------------------------------------

void CDxfWriter::WriteHeaderSection(const CDxfDrawing& drawing, CDxfStream& stream) {
  CTemplateContext context;
  // A drawing without layers names the layer 0, which kTablesBeforeLayers defines in any case;
  // otherwise the first layer in the list becomes the current one.
  context.currentLayer = u"0";
  auto first = drawing.layers.MakePosition();
  if (drawing.layers.MoveToFirst(first)) context.currentLayer = drawing.layers.PayloadAt(first).name;
  // The clock is read on every run, so a measuring run and the writing run after it may fall on
  // different days. The size still agrees, because neighbouring days have the same number of
  // digits: 2451544.5 is followed by 2451545.5.
  context.dateStamp = JulianDayNow();
  // The comment group stands before the first SECTION and is part of the measured size.
  WriteGroup(999, kProducerComment, stream);
  WriteGroup(0, "SECTION", stream);
  WriteGroup(2, "HEADER", stream);
  WriteTemplate(kHeaderVariables, context, stream);
  WriteGroup(0, "ENDSEC", stream);
}

void CDxfWriter::WriteClassesSection(const CDxfDrawing&, CDxfStream& stream) {
  WriteTemplate(kClassesSection, CTemplateContext{}, stream);
}

void CDxfWriter::WriteTablesSection(const CDxfDrawing& drawing, CDxfStream& stream) {
  WriteTemplate(kTablesBeforeLayers, CTemplateContext{}, stream);
  // The handles count from the drawing's counter; the drawing keeps its counter, so that a
  // measuring run and the writing run after it give the same text.
  std::int64_t handle = drawing.layerHandleCounter;
  auto position = drawing.layers.MakePosition();
  for (bool on = drawing.layers.MoveToFirst(position); on; on = drawing.layers.MoveNext(position)) {
    const CDxfLayer& layer = drawing.layers.PayloadAt(position);
    // The record has the shape of the layer 0 in the template, with the handle, name and colour of
    // this layer; the flags are 0 and the line type is CONTINUOUS for each of them.
    WriteGroup(0, "LAYER", stream);
    WriteGroupInt64(5, handle, stream);
    WriteGroup(100, "AcDbSymbolTableRecord", stream);
    WriteGroup(100, "AcDbLayerTableRecord", stream);
    WriteGroup(2, layer.name, stream);
    WriteGroup(70, "0", stream);
    WriteGroupInt64(62, layer.colour, stream);
    WriteGroup(6, "CONTINUOUS", stream);
    // At the largest value the handle stays where it is, since going one further would overflow a
    // signed integer, which is undefined.
    if (handle < INT64_MAX) ++handle;
  }
  WriteTemplate(kTablesAfterLayers, CTemplateContext{}, stream);
}

void CDxfWriter::WriteBlocksSection(const CDxfDrawing& drawing, CDxfStream& stream) {
  WriteTemplate(kBlocksBeforeDrawingBlocks, CTemplateContext{}, stream);
  // The two space blocks of a text read back are the ones just written: writing them again would
  // name them twice and make every save of a restored drawing two blocks longer.
  auto position = drawing.blocks.MakePosition();
  for (bool on = drawing.blocks.MoveToFirst(position); on; on = drawing.blocks.MoveNext(position)) {
    CDxfEntity* block = drawing.blocks.PayloadAt(position);
    // The kind is tested before the cast, because the list holds entities of the base type and
    // only a CDxfBlock has a blockName. An entry of another kind is written without a name test.
    if (block->GetKind() == DxfEntityKind::kBlock) {
      const CWideString& name = static_cast<const CDxfBlock*>(block)->blockName;
      // Case is ignored, so a block that was read as *Model_Space is recognised as well and left
      // out.
      if (DxfEqualsNoCase(name.GetText(), "*MODEL_SPACE") || DxfEqualsNoCase(name.GetText(), "*PAPER_SPACE")) continue;
    }
    block->Write(stream);
  }
  // Closes the section that kBlocksBeforeDrawingBlocks opened, also when the drawing has no blocks
  // of its own.
  WriteGroup(0, "ENDSEC", stream);
}

void CDxfWriter::WriteObjectsSection(const CDxfDrawing&, CDxfStream& stream) {
  WriteTemplate(kObjectsSection, CTemplateContext{}, stream);
}

// ---- Date stamp --------------------------------------------------------------------------------

double CDxfWriter::JulianDay(std::int64_t year, std::int64_t month, std::int64_t day) {
  double y = static_cast<double>(year);
  double m = static_cast<double>(month);
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year, where it does not shift the months after it.
  if (month < 3) {
    y -= 1.0;
    m += 12.0;
  }
  // The Gregorian correction: a is the number of full centuries, and b takes out their leap days
  // but gives back one in four. For the year 1999, a is 19 and b is 2 - 19 + 4 = -13.
  const double a = WholePart(y * 0.01);
  const double b = 2.0 - a + WholePart(a * 0.25);
  // For 1 January 2000, y is 1999 and m is 13: 730134 + 428 + 1 - 13 + 1720994.5 = 2451544.5. The
  // half is there because Julian days begin at noon and the result stands for midnight. The factor
  // is 30.6001 and not 30.6 so that April, where 30.6 x 5 is exactly 153, cannot be truncated to
  // 152 by a rounding error.
  return WholePart(365.25 * y) + WholePart(30.6001 * (m + 1.0)) + static_cast<double>(day) + b + 1720994.5;
}

double CDxfWriter::JulianDayNow() {
  const std::time_t now = static_cast<std::time_t>(g_clock.load()());
  std::tm utc{};
  // gmtime_r fails when the year does not fit its field; the stamp is then that of 1 January 1970,
  // 2440587.5. It fills the local struct, so threads do not share a result.
  if (gmtime_r(&now, &utc) == nullptr) return JulianDay(1970, 1, 1);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The time of day is
  // dropped: all moments of one UTC day give the same stamp.
  return JulianDay(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// Answers the clock that was set before, so that a caller can put it back afterwards; null brings
// back the system clock.
CDxfWriter::Clock CDxfWriter::SetClock(Clock clock) { return g_clock.exchange(clock != nullptr ? clock : &SystemClock); }

// ---- The drawing -------------------------------------------------------------------------------

void CDxfDrawing::WriteHeaderPart(CDxfStream& stream) const {
  // The three sections are complete in themselves, and their order is the one DXF prescribes. The
  // header names layers and styles that the tables define after it.
  CDxfWriter::WriteHeaderSection(*this, stream);
  CDxfWriter::WriteClassesSection(*this, stream);
  CDxfWriter::WriteTablesSection(*this, stream);
}

// With full unset the text holds only the blocks, if there are any, and the entities, without
// header, tables, objects or EOF. True means that there was a stream to write to; a write that the
// stream refused does not show here, so the caller asks the stream, as WriteToMemory does.
bool CDxfDrawing::Write(CDxfStream* stream, bool full) const {
  if (stream == nullptr) return false;
  if (full) WriteHeaderPart(*stream);
  // A full text has this section even for a drawing without blocks, because the tables name the
  // two space blocks that it defines.
  if (full || !blocks.IsEmpty()) CDxfWriter::WriteBlocksSection(*this, *stream);
  CDxfWriter::WriteGroup(0, "SECTION", *stream);
  CDxfWriter::WriteGroup(2, "ENTITIES", *stream);
  WriteEntityList(entities, *stream);
  CDxfWriter::WriteGroup(0, "ENDSEC", *stream);
  if (full) {
    CDxfWriter::WriteObjectsSection(*this, *stream);
    CDxfWriter::WriteGroup(0, "EOF", *stream);
  }
  // The closing empty line is written in both forms and counts towards the size.
  CDxfWriter::WriteText("\n", *stream);
  return true;
}

std::int64_t CDxfDrawing::GetDxfSize(bool full) const {
  // A stream without a block serves here, because CDxfMemoryStream::Write counts before it looks
  // at the block, and with output off it never touches one. Running the real Write keeps the size
  // equal to the text without a second calculation to maintain.
  CDxfMemoryStream counter(nullptr, CDxfMemoryStream::kUnknownSize, CDxfMemoryStream::kModeWrite);
  counter.SetOutputEnabled(false);
  if (!Write(&counter, full)) return -1;
  return counter.GetByteCount();
}

bool CDxfDrawing::WriteToMemory(void* block, std::int64_t size, bool full) const {
  if (block == nullptr || size < 0) return false;
  CDxfMemoryStream stream(block, size, CDxfMemoryStream::kModeWrite);
  // The overflow mark is needed because Write goes on after a piece that did not fit, and a
  // shorter piece may still be copied after it; on false the block can hold a text with gaps. A
  // block of exactly GetDxfSize bytes is enough, since no NUL is added at the end.
  return Write(&stream, full) && !stream.HasOverflowed() && stream.GetByteCount() <= size;
}

bool CDxfDrawing::ReadFile(const char16_t* fileName) {
  CDxfFileStream stream(fileName, CDxfFileStream::kModeRead);
  // The stream reports a failed open in no other way, and without this test a missing file would
  // be read as an empty text. The stream's destructor closes the file on both ways out.
  if (!stream.IsOpen()) return false;
  return CDxfReader::ReadSections(*this, stream);
}

bool CDxfDrawing::ReadMemory(const void* block, std::int64_t size, std::int64_t* consumed) {
  // Set first, so that a null block leaves a defined value behind.
  if (consumed != nullptr) *consumed = 0;
  if (block == nullptr) return false;
  // The constructor for a const block opens it for reading with output off. A negative size means
  // an unknown one, and the text then ends at the first NUL byte.
  CDxfMemoryStream stream(block, size);
  const bool read = CDxfReader::ReadSections(*this, stream);
  // Filled in even when reading failed, so that the caller learns how far the reader came; the
  // count is in raw bytes, with both bytes of a CR LF pair included.
  if (consumed != nullptr) *consumed = stream.GetConsumed();
  return read;
}
