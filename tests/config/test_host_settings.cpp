/*
 * Checks the in-memory table of host settings, its serialised block form and the shared instance.
 * Most tests build a CHostSettings directly, which starts from a declared table of 21 sections,
 * and then read or change it by section index and case-insensitive name. The block tests push
 * settings through WriteBlock and the block constructor, or feed that constructor hand-made bytes.
 * The thread tests go through InitHostSettingsOnce, GetHostSettings and DestroyHostSettings, whose
 * state outlives a single test and so has to be destroyed explicitly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "config/host_settings.h"
#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

class HostSettingsTest : public RegistryTest {};

constexpr std::int32_t kGeneral = CHostSettings::kGeneralSection;

TEST_F(HostSettingsTest, TheDeclaredTable) {
  const CHostSettings settings;
  ASSERT_EQ(settings.GetSectionCount(), 21);
  // One count per section in index order, adding up to the 585 checked after the loop. Declaring a
  // new setting means changing its section's entry here and that total, and also the mark total if
  // the setting has a mark.
  const std::int64_t counts[] = {19, 55, 82, 245, 10, 11, 11, 11, 11, 23, 10, 6, 25, 1, 17, 10, 12, 15, 3, 1, 7};
  std::int64_t total = 0;
  std::int64_t marked = 0;
  for (std::int32_t s = 0; s < 21; ++s) {
    const CHostSettingsSection& section = settings.SectionAt(s);
    EXPECT_EQ(section.Settings().GetSize(), counts[s]) << s;
    for (const CHostSetting* setting : section.Settings()) {
      EXPECT_TRUE(settings.IsDeclared(s, setting->GetName()));
      EXPECT_FALSE(setting->IsSet());
      EXPECT_FALSE(setting->IsChanged());
      marked += setting->HasMark() ? 1 : 0;
      ++total;
    }
  }
  EXPECT_EQ(total, 585);
  EXPECT_EQ(marked, 19);
  CWideString name;
  EXPECT_TRUE(settings.GetSectionName(2, name));
  EXPECT_EQ(Text(name), u"General");
  EXPECT_FALSE(settings.GetSectionName(21, name));
  std::uint32_t index = 0;
  EXPECT_TRUE(settings.FindSection(CWideString(u"gENERAL"), &index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(settings.FindSection(CWideString(u"Nowhere"), &index));
  // A failed lookup overwrites the index with all ones instead of leaving the 2 of the lookup
  // before it, so a caller can't go on with a stale section.
  EXPECT_EQ(index, 0xFFFFFFFFu);
  EXPECT_FALSE(settings.IsDeclared(kGeneral, CWideString(u"NotASetting")));
  // An index outside 0 to 20 gives an empty section rather than failing, on both ends of the
  // range.
  EXPECT_TRUE(settings.SectionAt(21).GetName().GetLength() == 0 && settings.SectionAt(-1).Settings().GetSize() == 0);

  struct Mark {
    std::int32_t section;
    const char16_t* name;
    bool mark;
  };
  // The list pairs marked settings with an unmarked one from the same section, so the mark is
  // shown to belong to the setting and not to section 1 as a whole.
  for (const Mark& m : {Mark{3, u"TransparentColor", true}, Mark{1, u"TraceCategories_15", true},
                        Mark{1, u"TraceCategories_1", true}, Mark{1, u"TraceMaxFileSize", false},
                        Mark{1, u"TracersType", true}}) {
    const CHostSetting* setting = settings.FindValue(m.section, CWideString(m.name));
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->HasMark(), m.mark);
  }
  // The trace categories follow "TraceHiddenModules".
  EXPECT_EQ(Text(settings.SettingAt(1, 16)->GetName()), u"TraceHiddenModules");
  EXPECT_EQ(Text(settings.SettingAt(1, 17)->GetName()), u"TraceCategories_1");
}

TEST_F(HostSettingsTest, Reads) {
  // Each check builds a new temporary because the registry is read during construction; an object
  // made before the write would still answer with the default.
  EXPECT_EQ(CHostSettings().GetInt32(kGeneral, CWideString(u"UseInteractiveDialogs"), 1), 1);
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  // This needs a new object because the registry is read during construction.
  EXPECT_EQ(CHostSettings().GetInt32(kGeneral, CWideString(u"UseInteractiveDialogs"), 1), 0);
  EXPECT_EQ(CHostSettings().GetInt64(kGeneral, CWideString(u"KelUseDeprecatedStatFp"), 0), 0);

  CHostSettings settings;
  ASSERT_TRUE(settings.SetValue(kGeneral, CWideString(u"usesse2"), 0xFFFFFFFFu, true));
  // Values are stored as 32 bits and widened with their sign, so 0xFFFFFFFF comes back as -1 and
  // not as 4294967295.
  EXPECT_EQ(settings.GetInt64(kGeneral, CWideString(u"UseSSE2"), 5), -1);
  std::int64_t wide = 0;
  EXPECT_TRUE(settings.TryGetInt64(kGeneral, CWideString(u"USESSE2"), &wide));
  EXPECT_EQ(wide, -1);
  // Names are scoped to their section: the value set in General isn't visible through section 3.
  EXPECT_FALSE(settings.IsValueSet(3, CWideString(u"UseSSE2")));
  EXPECT_EQ(settings.GetInt64(kGeneral, CWideString(u"UseSSE3"), 5), 5);
  std::uint32_t untouched = 77;
  EXPECT_FALSE(settings.TryGetUInt32(kGeneral, CWideString(u"UseSSE3"), &untouched));
  // TryGetUInt32 leaves its output alone when the setting is unset, so a caller may preload it
  // with a default.
  EXPECT_EQ(untouched, 77u);
  for (std::int32_t section : {-1, 21}) EXPECT_EQ(settings.FindValue(section, CWideString(u"UseSSE2")), nullptr);
  EXPECT_EQ(settings.FindValue(kGeneral, CWideString(u"")), nullptr);
}

TEST_F(HostSettingsTest, Changes) {
  CHostSettings settings;
  EXPECT_FALSE(settings.IsModified());
  // The result tells whether a setting was added, not whether the value was stored. UseSSE2 is
  // already declared, so the call gives false although the value is now set, while "Brand New"
  // below gives true.
  EXPECT_FALSE(settings.AddOrSetValue(kGeneral, CWideString(u"UseSSE2"), 4, false));
  EXPECT_FALSE(settings.IsModified());
  EXPECT_TRUE(settings.IsValueSet(kGeneral, CWideString(u"UseSSE2")));
  EXPECT_TRUE(settings.FindValue(kGeneral, CWideString(u"UseSSE2"))->IsChanged());
  EXPECT_TRUE(settings.AddOrSetValue(kGeneral, CWideString(u"Brand New"), 4, false));
  EXPECT_TRUE(settings.IsModified());
  EXPECT_EQ(settings.FindValue(kGeneral, CWideString(u"brand new"))->GetFlags(), 3u);
  // An empty name and a section index past the end are both refused, and give the same false as an
  // update of an existing setting.
  EXPECT_FALSE(settings.AddOrSetValue(kGeneral, CWideString(u""), 4, false));
  EXPECT_FALSE(settings.AddOrSetValue(21, CWideString(u"x"), 4, false));

  EXPECT_TRUE(settings.UnsetValue(kGeneral, CWideString(u"UseSSE2")));
  EXPECT_FALSE(settings.UnsetValue(kGeneral, CWideString(u"UseSSE2")));
  ASSERT_TRUE(settings.ClearSection(kGeneral));
  // A cleared section no longer counts as existing but keeps its slot, so the indexes of later
  // sections don't move.
  EXPECT_FALSE(settings.SectionExists(CWideString(u"General")));
  EXPECT_FALSE(settings.IsValueSet(kGeneral, CWideString(u"Brand New")));
  std::int32_t added = 0;
  EXPECT_TRUE(settings.AddSectionAndValue(CWideString(u"General"), CWideString(u"x"), 1, added, true));
  // The cleared General isn't revived under its old index 2; a second section of that name is
  // appended after the 21 declared ones.
  EXPECT_EQ(added, 21);
  std::uint32_t first = 0;
  EXPECT_TRUE(settings.FindSection(CWideString(u"General"), &first));
  EXPECT_EQ(first, 2u);  // lookups keep finding the first
  // There are now 22 sections, with indexes 0 to 21, so 22 is the first index out of range.
  EXPECT_FALSE(settings.ClearSection(22));
}

TEST_F(HostSettingsTest, EnumerationCursors) {
  CHostSettings settings;
  settings.ResetSectionCursor();
  // The count starts at 1 because a reset puts the cursor on the first section already;
  // NextSection then succeeds 20 times.
  std::int32_t sections = 1;
  while (settings.NextSection()) ++sections;
  EXPECT_EQ(sections, 21);
  EXPECT_EQ(settings.GetSectionCursor(), 20);  // back on the last section
  // The section cursor goes back to 0 first, since the setting cursor walks the current section;
  // section 0 has the 19 settings counted below.
  settings.ResetSectionCursor();
  settings.ResetSettingCursor();
  std::int32_t settingsInFirst = 1;
  while (settings.NextSetting()) ++settingsInFirst;
  EXPECT_EQ(settingsInFirst, 19);
  // The failed NextSetting left the cursor on the last setting, so CurrentSetting is still valid
  // here and GetCurrentSetting below reads the same record.
  ASSERT_TRUE(settings.SetValue(0, settings.CurrentSetting()->GetName(), 9, true));
  CWideString name;
  std::uint32_t value = 0;
  // The flags start out opposite to the values expected below, so an output that isn't written
  // fails the test.
  bool mark = true, declared = false, changed = false;
  EXPECT_TRUE(settings.GetCurrentSetting(name, value, mark, declared, changed));
  EXPECT_EQ(Text(name), u"UseDirect3D9ExWhenAvailable");
  EXPECT_EQ(value, 9u);
  EXPECT_FALSE(mark);
  EXPECT_TRUE(declared && changed);
}

TEST_F(HostSettingsTest, FormattedNames) {
  CWideString out;
  FormatWideString(out, u"TraceCategories_%d", 15);
  EXPECT_EQ(Text(out), u"TraceCategories_15");
  // The size includes the terminator: 18 characters and one zero.
  EXPECT_EQ(out.GetSize(), 19);
  // The emoji lies outside the basic plane and takes two UTF-16 units, so a wide argument with
  // 32-bit characters has to be split into a surrogate pair.
  FormatWideString(out, u"%ls-%x", L"\U0001F600", 255);
  EXPECT_EQ(Text(out), u"\U0001F600-ff");
}

std::vector<std::uint8_t> BlockOf(const CHostSettings& settings) {
  std::vector<std::uint8_t> block(settings.GetBlockSize());
  // EXPECT rather than ASSERT, because the fatal form returns without a value and can't be used in
  // a function that returns one.
  EXPECT_EQ(settings.WriteBlock(block.data(), static_cast<std::uint32_t>(block.size())), block.size());
  return block;
}

std::uint32_t Word(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::uint32_t value = 0;
  // Copied bytewise because a word may start at any offset after the variable-length names. The
  // result is in host byte order.
  std::memcpy(&value, block.data() + at, 4);
  return value;
}

TEST_F(HostSettingsTest, TheSettingsBlock) {
  CHostSettings fresh;
  // The header takes 12 bytes: magic, length and section count, 4 each. Every section then adds
  // its name, a terminator and a 4-byte entry count, hence the 5. Unset settings take no room.
  std::uint32_t expected = 12;
  for (std::int32_t s = 0; s < 21; ++s) expected += static_cast<std::uint32_t>(fresh.SectionAt(s).GetName().GetLength()) + 5;
  EXPECT_EQ(fresh.GetBlockSize(), expected);
  std::vector<std::uint8_t> block = BlockOf(fresh);
  EXPECT_EQ(std::memcmp(block.data(), "CgeR", 4), 0);
  // The stated length leaves out the magic and the length field itself.
  EXPECT_EQ(Word(block, 4), expected - 8);
  EXPECT_EQ(Word(block, 8), 21u);
  // With one byte too few, WriteBlock returns 0 and leaves the buffer as it was, which the 0xAB
  // fill makes visible.
  std::vector<std::uint8_t> small(expected - 1, 0xAB);
  EXPECT_EQ(fresh.WriteBlock(small.data(), expected - 1), 0u);
  EXPECT_EQ(small[0], 0xAB);

  CHostSettings source;
  source.SetValue(kGeneral, CWideString(u"UseSSE2"), 1, true);
  source.SetValue(3, CWideString(u"TransparentColor"), 0xFFFFFFFFu, true);
  std::int32_t added = 0;
  source.AddSectionAndValue(CWideString(u"Caf\u00e9"), CWideString(u"k\u0101"), 7, added, true);
  block = BlockOf(source);
  CHostSettings copy(block.data(), static_cast<std::uint32_t>(block.size()), false, true);
  ASSERT_TRUE(copy.BlockAccepted());
  EXPECT_EQ(copy.GetInt32(kGeneral, CWideString(u"UseSSE2"), 0), 1);
  EXPECT_EQ(copy.GetInt64(3, CWideString(u"TransparentColor"), 0), -1);
  std::uint32_t cafe = 0;
  ASSERT_TRUE(copy.FindSection(CWideString(u"Caf\u00e9"), &cafe));  // Latin-1 both ways
  // Block names hold one byte per character. The é fits in Latin-1 and survives, but U+0101
  // doesn't and is written as a question mark, so the setting is found under "k?" in the copy.
  EXPECT_EQ(copy.GetInt32(static_cast<std::int32_t>(cafe), CWideString(u"k?"), 0), 7);
  EXPECT_TRUE(copy.FindValue(kGeneral, CWideString(u"UseSSE2"))->IsChanged());
  EXPECT_EQ(copy.GetBlockSize(), source.GetBlockSize());
}

// A block written by hand: sections of (name, entries of (name, value)).
std::vector<std::uint8_t> HandBlock(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::uint32_t>>>>& sections) {
  // The last four bytes hold the place of the length, which is filled in once the whole block is
  // built.
  std::vector<std::uint8_t> block = {'C', 'g', 'e', 'R', 0, 0, 0, 0};
  auto word = [&block](std::uint32_t value) {
    // Low byte first, whatever the host's byte order.
    for (int k = 0; k < 4; ++k) block.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
  };
  auto name = [&block](const std::string& text) {
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
  };
  word(static_cast<std::uint32_t>(sections.size()));
  for (const auto& section : sections) {
    name(section.first);
    word(static_cast<std::uint32_t>(section.second.size()));
    for (const auto& entry : section.second) {
      name(entry.first);
      word(entry.second);
    }
  }
  const auto length = static_cast<std::uint32_t>(block.size() - 8);
  std::memcpy(block.data() + 4, &length, 4);
  return block;
}

TEST_F(HostSettingsTest, BlocksOfUnknownSectionsAndUnsoundBlocks) {
  // "Mine" is undeclared and gets index 21, while "general" joins the declared General. The entry
  // with an empty name sits between two good ones to show that reading goes on to "b" after it.
  const std::vector<std::uint8_t> block =
      HandBlock({{"Mine", {{"a", 1}, {"", 9}, {"b", 2}}}, {"general", {{"UseSSE2", 3}, {"Extra", 4}}}});
  CHostSettings settings(block.data(), static_cast<std::uint32_t>(block.size()), false, true);
  ASSERT_TRUE(settings.BlockAccepted());
  EXPECT_EQ(settings.GetSectionCount(), 22);
  const CHostSetting* a = settings.FindValue(21, CWideString(u"a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetFlags(), 3u);
  EXPECT_TRUE(a->IsChanged());
  EXPECT_EQ(settings.GetInt32(21, CWideString(u"b"), 0), 2);
  EXPECT_EQ(settings.GetInt32(kGeneral, CWideString(u"UseSSE2"), 0), 3);
  EXPECT_EQ(settings.FindValue(kGeneral, CWideString(u"Extra"))->GetFlags(), 3u);

  struct Unsound {
    const char* name;
    std::vector<std::uint8_t> block;
  };
  std::vector<Unsound> cases;
  // The header still states the full length, so the last three bytes are promised but absent.
  cases.push_back({"Truncated", std::vector<std::uint8_t>(block.begin(), block.end() - 3)});
  std::vector<std::uint8_t> counted = block;
  counted[8] = 0xFF;  // 255 sections
  cases.push_back({"OversizedSectionCount", counted});
  std::vector<std::uint8_t> entries = HandBlock({{"Mine", {{"a", 1}}}});
  // The low byte of the entry count is at offset 17: 8 for magic and length, 4 for the section
  // count and 5 for "Mine" with its terminator.
  entries[8 + 4 + 5] = 0x40;  // 64 entries
  cases.push_back({"OversizedEntryCount", entries});
  std::vector<std::uint8_t> open = HandBlock({{"Mine", {}}});
  open.erase(open.end() - 5, open.end());  // the section name loses its terminator and its count
  // The length is corrected to match the shortened data, so that the block is refused for its open
  // name and not for a wrong length.
  const auto openLength = static_cast<std::uint32_t>(open.size() - 8);
  std::memcpy(open.data() + 4, &openLength, 4);
  cases.push_back({"UnterminatedName", open});
  std::vector<std::uint8_t> magic = block;
  magic[0] = 'X';
  cases.push_back({"WrongMagic", magic});
  std::vector<std::uint8_t> longer = block;
  longer[4] += 1;  // states one byte more than it has
  cases.push_back({"LengthPastTheSize", longer});
  // Ten bytes end in the middle of the section count, before the 12-byte header is complete.
  cases.push_back({"TooShort", std::vector<std::uint8_t>(block.begin(), block.begin() + 10)});
  for (const Unsound& c : cases) {
    // An exact-size copy, so that a read past its end shows under AddressSanitizer.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.block.size()]);
    std::memcpy(exact.get(), c.block.data(), c.block.size());
    CHostSettings refused(exact.get(), static_cast<std::uint32_t>(c.block.size()), false, true);
    EXPECT_FALSE(refused.BlockAccepted()) << c.name;
    // A refused block leaves the plain declared table behind, with nothing taken over from the
    // sections read before the error.
    EXPECT_EQ(refused.GetSectionCount(), 21) << c.name;
    EXPECT_FALSE(refused.IsModified()) << c.name;
    EXPECT_EQ(CreateHostSettingsFromBlock(exact.get(), static_cast<std::uint32_t>(c.block.size()), false, true), nullptr)
        << c.name;
  }
  DestroyHostSettings();
}

class HostSettingsThreadTest : public RegistryTest {
 protected:
  void TearDown() override {
    // The shared instance goes before the base fixture tears down the registry state it was loaded
    // from.
    DestroyHostSettings();
    RegistryTest::TearDown();
  }
};

TEST_F(HostSettingsThreadTest, OneInstanceForTwoThreads) {
  DestroyHostSettings();
  // The counter keeps running across destroyed instances, so the test compares the difference and
  // not an absolute count.
  const std::int64_t before = GetHostSettingsCreationCount();
  std::thread first([] { InitHostSettingsOnce(); });
  std::thread second([] { InitHostSettingsOnce(); });
  first.join();
  second.join();
  EXPECT_EQ(GetHostSettingsCreationCount(), before + 1);
  EXPECT_NE(GetHostSettings(), nullptr);
}

TEST_F(HostSettingsThreadTest, AReaderKeepsItsInstance) {
  InitHostSettingsOnce();
  std::atomic<bool> holding{false};
  std::atomic<bool> destroyed{false};
  std::int64_t read = 0;
  std::thread reader([&] {
    const std::shared_ptr<CHostSettings> settings = GetHostSettings();
    // Set after the shared_ptr is taken, so the main thread can't destroy the instance before the
    // reader holds it.
    holding = true;
    while (!destroyed) std::this_thread::yield();
    // Runs after the destroy; the reader's own shared_ptr keeps the object alive. The setting is
    // unset, so the default 7 comes back.
    read = settings->GetInt64(kGeneral, CWideString(u"KelUseDeprecatedStatFp"), 7);
  });
  while (!holding) std::this_thread::yield();
  DestroyHostSettings();
  destroyed = true;
  reader.join();
  EXPECT_EQ(read, 7);
  EXPECT_EQ(GetHostSettings(), nullptr);
}

}  // namespace
