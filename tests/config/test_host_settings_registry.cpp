/*
 * Checks how host settings travel between memory and the registry. Tests first put values below
 * the Controls key, through WriteHostSetting or WriteText, and then construct a CHostSettings,
 * which loads them. Plain construction takes up declared settings, while passing true also takes
 * up undeclared names and subkeys. In the other direction, SaveToRegistry writes changed values
 * and removes cleared sections, provided machine writes are allowed at that moment.
 */
#include <gtest/gtest.h>

#include "config/host_settings.h"
#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

constexpr std::int32_t kGeneral = CHostSettings::kGeneralSection;
constexpr const char16_t* kControls = u"HKEY_LOCAL_MACHINE\\Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls";

class HostSettingsRegistryTest : public RegistryTest {
 protected:
  static void WriteText(const char16_t* section, const char16_t* name, const char16_t* text) {
    // Machine writes are switched on just for this helper, so the test that follows runs with them
    // disallowed again.
    CRegistryKey::AllowMachineWrites();
    CRegistryKey key;
    ASSERT_TRUE(key.Open(CWideString(kControls) + u"\\" + section, true));
    ASSERT_TRUE(key.WriteString(CWideString(name), CWideString(text)));
    CRegistryKey::DisallowMachineWrites();
  }
  // Takes an empty string for Controls itself, or a subkey with its leading backslash. Opening
  // with false doesn't create the key, so the check can't make itself true.
  static bool KeyExists(const std::u16string& below) {
    return CRegistryKey().Open(CWideString((kControls + below).c_str()), false);
  }
};

TEST_F(HostSettingsRegistryTest, WithoutControlsNothingIsLoaded) {
  CHostSettings settings;
  // A missing Controls key counts as a successful load of nothing, whereas deleting sections below
  // it reports false. Neither creates the key.
  EXPECT_TRUE(settings.LoadDeclaredValues());
  EXPECT_TRUE(settings.LoadAllValues());
  EXPECT_FALSE(settings.IsModified());
  EXPECT_FALSE(settings.DeleteRegistrySections());
  EXPECT_FALSE(KeyExists(u""));
}

TEST_F(HostSettingsRegistryTest, DeclaredValuesAndATextValue) {
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"general", u"USESSE2", 1));
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseAVX2", 0));
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"Debug", u"ShowRegControlAssert", 0));
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"Undeclared", 5));
  WriteText(u"General", u"UseSSE3", u"text");
  CHostSettings settings;
  // UseSSE3 holds text where a number is expected, which makes the whole load report false. The
  // other declared values are loaded all the same, as the next checks show.
  EXPECT_FALSE(settings.LoadDeclaredValues());
  EXPECT_EQ(settings.GetInt32(kGeneral, CWideString(u"UseSSE2"), 9), 1);
  EXPECT_EQ(settings.GetInt32(kGeneral, CWideString(u"UseAVX2"), 9), 0);
  EXPECT_FALSE(settings.IsValueSet(kGeneral, CWideString(u"UseSSE3")));
  EXPECT_FALSE(settings.ValueExists(kGeneral, CWideString(u"Undeclared")));
  EXPECT_FALSE(settings.GetAssertionFlag());
  // A value that came from the registry isn't marked as changed, so a later save has no reason to
  // write it back.
  EXPECT_FALSE(settings.FindValue(kGeneral, CWideString(u"UseSSE2"))->IsChanged());
}

TEST_F(HostSettingsRegistryTest, AnUnknownSubkeyBecomesASection) {
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"Extras", u"One", 1));
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"Extras", u"Two", 2));
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"Undeclared", 5));
  CHostSettings declared;
  EXPECT_EQ(declared.GetSectionCount(), 21);
  CHostSettings all(true);
  ASSERT_EQ(all.GetSectionCount(), 22);
  CWideString name;
  ASSERT_TRUE(all.GetSectionName(21, name));
  EXPECT_EQ(Text(name), u"Extras");
  for (const char16_t* setting : {u"One", u"Two"}) {
    const CHostSetting* record = all.FindValue(21, CWideString(setting));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetFlags(), 3u);
    EXPECT_TRUE(record->IsChanged());
  }
  // An undeclared name in a declared section is loaded without the changed mark, unlike the
  // settings of the unknown section above.
  EXPECT_EQ(all.GetInt32(kGeneral, CWideString(u"Undeclared"), 0), 5);
  EXPECT_FALSE(all.FindValue(kGeneral, CWideString(u"Undeclared"))->IsChanged());
  EXPECT_TRUE(all.IsModified());
}

TEST_F(HostSettingsRegistryTest, SavesWriteTheChangedValues) {
  CRegistryKey::AllowMachineWrites();
  CHostSettings untouched;
  EXPECT_TRUE(untouched.SaveToRegistry());  // not modified: nothing happens
  EXPECT_FALSE(KeyExists(u""));

  // The first save on an empty store makes the root, "Controls" and the sections.
  CHostSettings settings;
  ASSERT_TRUE(settings.SetValue(kGeneral, CWideString(u"UseSSE2"), 1, true));
  ASSERT_TRUE(settings.SetValue(3, CWideString(u"TransparentColor"), 7, true));
  ASSERT_TRUE(settings.SetValue(kGeneral, CWideString(u"UseSSE3"), 2, false));  // not changed: not written
  ASSERT_TRUE(settings.SaveToRegistry());
  EXPECT_FALSE(settings.IsModified());
  CHostSettings read;
  EXPECT_EQ(read.GetInt32(kGeneral, CWideString(u"UseSSE2"), 0), 1);
  EXPECT_EQ(read.GetInt32(3, CWideString(u"TransparentColor"), 0), 7);
  EXPECT_FALSE(read.IsValueSet(kGeneral, CWideString(u"UseSSE3")));

  // A cleared section loses its values and its subkey.
  ASSERT_TRUE(settings.ClearSection(kGeneral));
  // The save deletes the cleared section's subkey and then drops the deleted state, which the
  // check on IsDeleted confirms. Display, which is section 3, stays.
  ASSERT_TRUE(settings.SaveToRegistry());
  EXPECT_FALSE(KeyExists(u"\\General"));
  EXPECT_TRUE(KeyExists(u"\\Display"));
  EXPECT_FALSE(settings.SectionAt(kGeneral).IsDeleted());

  // Without machine writes a save fails and keeps its changes to save.
  CRegistryKey::DisallowMachineWrites();
  ASSERT_TRUE(settings.SetValue(3, CWideString(u"TransparentColor"), 8, true));
  EXPECT_FALSE(settings.SaveToRegistry());
  EXPECT_TRUE(settings.IsModified());

  // Removing the section subkeys works even while machine writes are disallowed. Controls itself
  // remains, empty of Display.
  EXPECT_TRUE(settings.DeleteRegistrySections());
  EXPECT_TRUE(KeyExists(u""));
  EXPECT_FALSE(KeyExists(u"\\Display"));
}

TEST_F(HostSettingsRegistryTest, OpeningControls) {
  CHostSettings settings;
  CRegistryKey key;
  EXPECT_FALSE(settings.OpenControlsKey(key, false));
  EXPECT_FALSE(key.IsOpen());
  ASSERT_TRUE(settings.OpenControlsKey(key, true));  // root and "Controls" in one call
  EXPECT_EQ(Text(key.GetFullName()), kControls);
  key.Close();
  EXPECT_TRUE(settings.OpenControlsKey(key, false));
  // With the last argument false the object has no sections at all, not even the declared ones,
  // and refuses both saving and reloading.
  CHostSettings disabled(nullptr, 0, false, false);
  EXPECT_FALSE(disabled.SaveToRegistry());
  EXPECT_FALSE(disabled.Reload());
  EXPECT_EQ(disabled.GetSectionCount(), 0);
}

}  // namespace
