// The desktop registration in a temporary XDG_DATA_HOME: the two files
// exactly, complete after a write, a trace from either file, and files of
// another program's association left as they are.
#include "shell/registration/registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kx {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: the tests may run at the same time.
    data_ = ::testing::TempDir() + "registration_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(data_);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(data_); }
  std::string data_;
};

TEST_F(RegistrationTest, TheFilesHoldTheTypesAndTheProgram) {
  const RegistrationFiles files = RegistrationFilesFor("/opt/my apps/demo\"x");
  EXPECT_EQ(files.mimePath, data_ + "/mime/packages/kestrix.xml");
  EXPECT_EQ(files.desktopPath, data_ + "/applications/kestrix-demo\"x.desktop");
  EXPECT_EQ(files.mimeText,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-kestrix\">\n"
            "    <comment>Kestrix KX File</comment>\n"
            "    <sub-class-of type=\"text/plain\"/>\n"
            "    <icon name=\"application-x-kestrix\"/>\n"
            "    <generic-icon name=\"text-x-generic\"/>\n"
            "    <glob pattern=\"*.kx\"/>\n"
            "  </mime-type>\n"
            "  <mime-type type=\"application/x-kestrix-data\">\n"
            "    <comment>Kestrix KXD File</comment>\n"
            "    <icon name=\"application-x-kestrix-data\"/>\n"
            "    <generic-icon name=\"application-x-generic\"/>\n"
            "    <glob pattern=\"*.kxd\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // The quote inside the path is escaped for Exec, and the backslash
  // doubled for the key file.
  EXPECT_EQ(files.desktopText,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kestrix (demo\"x)\n"
            "Exec=\"/opt/my apps/demo\\\\\"x\" %f\n"
            "MimeType=application/x-kestrix;application/x-kestrix-data;\n"
            "Icon=kestrix\n"
            "StartupWMClass=Demo\"x\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
  // The program's icon and both types' in the hicolor theme.
  std::string icons;
  for (const RegistrationFiles::Icon& icon : files.icons) {
    icons += icon.path.substr(data_.size()) + " " + std::to_string(icon.size) + "\n";
  }
  EXPECT_EQ(icons,
            "/icons/hicolor/48x48/apps/kestrix.png 48\n"
            "/icons/hicolor/48x48/mimetypes/application-x-kestrix.png 48\n"
            "/icons/hicolor/48x48/mimetypes/application-x-kestrix-data.png 48\n"
            "/icons/hicolor/128x128/apps/kestrix.png 128\n"
            "/icons/hicolor/128x128/mimetypes/application-x-kestrix.png 128\n"
            "/icons/hicolor/128x128/mimetypes/application-x-kestrix-data.png 128\n");
  EXPECT_EQ(WindowClassOfProgram("/usr/bin/kestrix"), "Kestrix");
  EXPECT_EQ(WindowClassOfProgram("demo"), "Demo");
}

TEST_F(RegistrationTest, AWriteMakesItCompleteAndLeavesOtherProgramsAlone) {
  const RegistrationFiles files = RegistrationFilesFor("/opt/kx/kestrix");
  EXPECT_FALSE(HasRegistrationTrace(files));
  EXPECT_FALSE(IsRegistrationComplete(files));
  // Another program owns *.kx: its package, its entry and the default
  // application list stay as they are.
  const std::string other = data_ + "/mime/packages/other.xml";
  const std::string otherEntry = data_ + "/applications/other.desktop";
  const std::string defaults = data_ + "/applications/mimeapps.list";
  WriteText(other, "<mime-info><mime-type type=\"text/x-other\"><glob pattern=\"*.kx\"/></mime-type></mime-info>\n");
  WriteText(otherEntry, "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=text/x-other;\n");
  WriteText(defaults, "[Default Applications]\napplication/x-kestrix=other.desktop\n");
  ASSERT_TRUE(WriteRegistration(files));
  EXPECT_TRUE(HasRegistrationTrace(files));
  EXPECT_TRUE(IsRegistrationComplete(files));
  EXPECT_EQ(ReadAll(files.mimePath), files.mimeText);
  EXPECT_EQ(ReadAll(files.desktopPath), files.desktopText);
  // The icons are PNG images of their sizes.
  for (const RegistrationFiles::Icon& icon : files.icons) {
    const std::string png = ReadAll(icon.path);
    ASSERT_GT(png.size(), 24u) << icon.path;
    EXPECT_EQ(png.substr(1, 3), "PNG") << icon.path;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(png[k]); };
    EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), icon.size);
  }
  // Without its icons the registration is not complete.
  std::filesystem::remove(files.icons.back().path);
  EXPECT_FALSE(IsRegistrationComplete(files));
  ASSERT_TRUE(WriteRegistration(files));
  EXPECT_TRUE(IsRegistrationComplete(files));
  EXPECT_EQ(ReadAll(other), "<mime-info><mime-type type=\"text/x-other\"><glob pattern=\"*.kx\"/></mime-type></mime-info>\n");
  EXPECT_EQ(ReadAll(defaults), "[Default Applications]\napplication/x-kestrix=other.desktop\n");
  // A program elsewhere finds a trace but no complete registration.
  const RegistrationFiles moved = RegistrationFilesFor("/elsewhere/kestrix");
  EXPECT_TRUE(HasRegistrationTrace(moved));
  EXPECT_FALSE(IsRegistrationComplete(moved));
}

// Start-up writes only without a trace, and never in headless mode.
TEST_F(RegistrationTest, StartUpRegistersOnlyWithoutATrace) {
  const RegistrationFiles files = RegistrationFilesFor("/opt/kx/kestrix");
  EXPECT_FALSE(RegisterOnFirstStart("/opt/kx/kestrix", true));
  EXPECT_FALSE(std::filesystem::exists(data_));
  WriteText(files.desktopPath, "stale\n");
  EXPECT_TRUE(HasRegistrationTrace(files));
  EXPECT_FALSE(IsRegistrationComplete(files));
  EXPECT_FALSE(RegisterOnFirstStart("/opt/kx/kestrix", false));
  EXPECT_EQ(ReadAll(files.desktopPath), "stale\n");
  std::filesystem::remove_all(data_);
  EXPECT_TRUE(RegisterOnFirstStart("/opt/kx/kestrix", false));
  EXPECT_TRUE(IsRegistrationComplete(files));
}

}  // namespace
}  // namespace kx
