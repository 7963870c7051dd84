// getfile's filter from MIME types: the first table row of each type,
// unknown types skipped, and a list past 100 characters kept whole in the
// filter.
#include "shell/dialogs/file_dialogs.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(FileDialogFilters, FromMimeTypes) {
  struct Case {
    const char* types;
    const char* filter;
  };
  const Case cases[] = {
      {"text/plain\nimage/jpeg", "txt/jpeg|*.txt;*.jpeg|All files|*.*||"},
      {"text/html", "html|*.html|All files|*.*||"},
      {"image/tiff\tno/such\x1f" "application/x-kestrix", "tiff/kx|*.tiff;*.kx|All files|*.*||"},
      {"no/such", ""},
      {"", ""},
      {"text/plain\n", "txt|*.txt|All files|*.*||"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterText(FiltersForExtensions(MimeExtensionList(c.types))), c.filter) << c.types;
  }
}

TEST(FileDialogFilters, AListPastOneHundredCharactersStopsButFitsWhole) {
  std::string types;
  for (int k = 0; k < 40; ++k) types += "application/x-simulink-mdl\n";
  const std::string list = MimeExtensionList(types);
  // "mdl" and 25 times "/mdl": 103 characters, the first length of 100 or more.
  EXPECT_EQ(list.size(), 103u);
  const std::vector<UiFileFilter> filters = FiltersForExtensions(list);
  ASSERT_EQ(filters.size(), 2u);
  std::string patterns = "*.mdl";
  for (int k = 1; k < 26; ++k) patterns += ";*.mdl";
  EXPECT_EQ(filters[0].description, list);
  EXPECT_EQ(filters[0].patterns, patterns);
  EXPECT_EQ(filters[1].description, "All files");
}

}  // namespace
}  // namespace kx
