// DXF text on hostile bytes. The bytes are read as a block of their size, as a NUL-ended block and
// as a file: the three readings must agree on the result and on the entities kept. A CAD model is
// defined from the block (its result 0, 1 or 2), and the drawing that was read is written back: the
// measured size must equal the bytes written, and the complete text must read again, to the same
// entities, and write the same size again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "models/cad_model.h"
#include "persistence/dxf_drawing.h"
#include "persistence/dxf_reader.h"
#include "persistence/dxf_stream.h"

namespace {

// The kinds of a list, as text.
std::string Kinds(const COwnedList<CDxfEntity>& list) {
  std::string kinds;
  auto position = list.MakePosition();
  for (bool on = list.MoveToFirst(position); on; on = list.MoveNext(position)) {
    kinds.push_back(static_cast<char>('0' + static_cast<int>(list.PayloadAt(position)->GetKind())));
  }
  return kinds;
}

// The kinds as a text written and read again gives them: polylines come back light-weight, and
// those without vertices are not written.
std::string WrittenKinds(const COwnedList<CDxfEntity>& list) {
  std::string kinds;
  auto position = list.MakePosition();
  for (bool on = list.MoveToFirst(position); on; on = list.MoveNext(position)) {
    const CDxfEntity* entity = list.PayloadAt(position);
    DxfEntityKind kind = entity->GetKind();
    if (kind == DxfEntityKind::kPolyline || kind == DxfEntityKind::kLwPolyline) {
      if (static_cast<const CDxfPolyline*>(entity)->vertices.IsEmpty()) continue;
      kind = DxfEntityKind::kLwPolyline;
    }
    kinds.push_back(static_cast<char>('0' + static_cast<int>(kind)));
  }
  return kinds;
}

std::string Summary(bool read, const CDxfDrawing& drawing) {
  return std::to_string(read) + " " + Kinds(drawing.entities) + " " + Kinds(drawing.blocks);
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  const std::string entities = "0\nSECTION\n2\nENTITIES\n";
  const std::string end = "0\nENDSEC\n0\nEOF\n";
  zkelfuzz::WriteSeed("line", entities + "0\nLINE\n5\n2F\n8\n0\n10\n0\n20\n0\n11\n100\n21\n50\n" + end);
  // A value with lone CRs, which the file and memory readers once read apart.
  zkelfuzz::WriteSeed("lone-cr", entities + "0\nLINE\n10\n0\n20\n0\n11\n60\n21\n36\n8\nL\r11\r500\n" + end);
  zkelfuzz::WriteSeed("shapes", entities + "  0\r\nCIRCLE\r\n 10\r\n5\r\n 40\r\n2.5\r\n  0\r\nARC\r\n 40\r\n1\r\n 50\r\n90\r\n"
                                           " 51\r\n180\r\n  0\r\nELLIPSE\r\n 11\r\n20\r\n 40\r\n0.5\r\n 42\r\n6.28\r\n" + end);
  zkelfuzz::WriteSeed("polylines", entities + "0\nLWPOLYLINE\n90\n3\n70\n1\n10\n0\n20\n0\n42\n0.5\n10\n10\n20\n0\n10\n10\n20\n10\n"
                                              "0\nPOLYLINE\n70\n1\n0\nVERTEX\n10\n1\n20\n1\n0\nVERTEX\n10\n4\n20\n1\n42\n0.25\n"
                                              "0\nSEQEND\n8\nL\n" + end);
  zkelfuzz::WriteSeed("blocks", "999\nnote\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n1\n20\n2\n0\nLINE\n11\n3\n"
                                "0\nENDBLK\n0\nENDSEC\n" + entities +
                                    "0\nINSERT\n2\nb\n10\n10\n41\n2\n50\n90\n0\nTEXT\n1\nx\n102\n{ACAD_REACTORS\n330\n1\n102\n}\n"
                                    "1001\nAPP\n1000\ndata\n" + end);
  CDxfDrawing drawing;
  auto* line = new CDxfLine;
  line->Set({0.0, 0.0}, {1.0, 2.0}, 0, u"2F", u"0", 0);
  drawing.AppendEntity(line);
  std::string full(static_cast<std::size_t>(drawing.GetDxfSize(true)), '\0');
  drawing.WriteToMemory(full.data(), static_cast<std::int64_t>(full.size()), true);
  zkelfuzz::WriteSeed("written", full);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> block(data, data + size);  // exactly the bytes, so that a read past them shows
  CDxfDrawing known;
  const bool knownRead = known.ReadMemory(block.data(), static_cast<std::int64_t>(block.size()), nullptr);
  const std::string summary = Summary(knownRead, known);

  // A NUL-ended block agrees when the bytes hold no NUL.
  std::vector<std::uint8_t> terminated(block);
  terminated.push_back(0);
  bool hasNul = false;
  for (const std::uint8_t byte : block) hasNul = hasNul || byte == 0;
  CDxfDrawing unknown;
  std::int64_t consumed = 0;
  const bool unknownRead = unknown.ReadMemory(terminated.data(), CDxfMemoryStream::kUnknownSize, &consumed);
  ZKEL_FUZZ_CHECK(consumed >= 0 && consumed <= static_cast<std::int64_t>(size));
  if (!hasNul) ZKEL_FUZZ_CHECK(Summary(unknownRead, unknown) == summary);

  // The file reads the same text.
  {
    const std::string path = zkelfuzz::ScratchFolder() + "/drawing.dxf";
    if (!zkelfuzz::WriteFileBytes(path, data, size)) zkelfuzz::Fail("cannot write the scratch file");
    const std::u16string wide(path.begin(), path.end());
    CDxfDrawing file;
    const bool fileRead = file.ReadFile(wide.c_str());
    ZKEL_FUZZ_CHECK(Summary(fileRead, file) == summary);
  }

  const int result = DefineModelFromCadStream(block.data(), static_cast<std::int64_t>(block.size()));
  ZKEL_FUZZ_CHECK(result >= 0 && result <= 2);

  for (const bool full : {false, true}) {
    const std::int64_t measured = known.GetDxfSize(full);
    ZKEL_FUZZ_CHECK(measured > 0);
    std::vector<char> text(static_cast<std::size_t>(measured));
    ZKEL_FUZZ_CHECK(known.WriteToMemory(text.data(), measured, full));
    if (!full) continue;
    CDxfDrawing again;
    ZKEL_FUZZ_CHECK(again.ReadMemory(text.data(), measured, nullptr));
    ZKEL_FUZZ_CHECK(Kinds(again.entities) == WrittenKinds(known.entities));
    std::vector<char> second(static_cast<std::size_t>(again.GetDxfSize(true)));
    ZKEL_FUZZ_CHECK(again.WriteToMemory(second.data(), static_cast<std::int64_t>(second.size()), true));
  }
  return 0;
}
