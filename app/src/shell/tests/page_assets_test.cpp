/*
 * Compares the embedded page files with their sources on disk, checks that damaged data gives an
 * error, and pins where the security policy is inserted into a page. The first two tests go
 * through the lookup and decompression that yield a page's bytes; the last works on plain HTML
 * strings.
 */
#include "page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "page_policy.h"

namespace velloran {
namespace {

TEST(PageAssetsTest, EveryPageFileIsEmbeddedAndDecompressesToItsSource) {
  const std::filesystem::path dir = VELLORAN_PAGE_DIR;
  const std::pair<const char*, const char*> files[] = {
      {"/index.html", "text/html"},
      {"/style.css", "text/css"},
      {"/main.js", "text/javascript"},
      {"/dev-mock.js", "text/javascript"},
  };
  // With the lookups below, an equal count also catches a file that is embedded but not listed
  // here.
  EXPECT_EQ(page_assets().size(), std::size(files));
  for (const auto& [path, mime] : files) {
    const PageAsset* asset = find_page_asset(page_assets(), path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->mime, mime);
    // The leading slash is skipped because joining a folder with an absolute path would discard
    // the folder.
    std::ifstream in(dir / (path + 1), std::ios::binary);
    std::ostringstream source;
    source << in.rdbuf();
    const auto bytes = decompress_page_asset(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, source.str()) << path;
  }
  EXPECT_EQ(find_page_asset(page_assets(), "/missing.js"), nullptr);
  // Lookup is by the full path with its leading slash; a bare file name finds nothing.
  EXPECT_EQ(find_page_asset(page_assets(), "index.html"), nullptr);
}

TEST(PageAssetsTest, DamagedDataIsAnErrorNotAPage) {
  const PageAsset& good = *find_page_asset(page_assets(), "/index.html");
  // The first half of a valid stream decodes until the input runs out, which must be told apart
  // from bytes that are wrong.
  const PageAsset truncated{good.path, good.mime, good.brotli.first(good.brotli.size() / 2)};
  EXPECT_EQ(decompress_page_asset(truncated).error(), "truncated page asset /index.html");
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const PageAsset corrupt{"/x.js", "text/javascript", junk};
  ASSERT_FALSE(decompress_page_asset(corrupt));
  // Only the start of the message is compared, leaving the rest free to carry details.
  EXPECT_TRUE(decompress_page_asset(corrupt).error().starts_with("corrupt page asset /x.js"));
}

// A policy in a meta tag does not cover what comes before it, so its place matters. It goes right
// after the head tag, whatever its case or attributes. Without a head it follows the html tag,
// then the doctype, and otherwise leads the text. The header row makes sure that <header> is not
// taken for <head>.
TEST(PagePolicyTest, ThePolicyComesFirstInTheHead) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
                           "style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                           "connect-src ipc: http://ipc.localhost\">";
  const struct {
    const char* html;
    std::string expected;
  } cases[] = {
      {"<!doctype html><html><head><title>t</title></head></html>",
       "<!doctype html><html><head>" + meta + "<title>t</title></head></html>"},
      {"<HTML><HEAD lang=en><script src=a.js></script>", "<HTML><HEAD lang=en>" + meta + "<script src=a.js></script>"},
      {"<html><body><header>x</header>", "<html>" + meta + "<body><header>x</header>"},
      {"<!DOCTYPE html><p>x", "<!DOCTYPE html>" + meta + "<p>x"},
      {"plain", meta + "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_security_policy(c.html), c.expected) << c.html;
}

}  // namespace
}  // namespace velloran
