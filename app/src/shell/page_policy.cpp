/*
 * Puts the policy's meta element into an HTML text by a plain tag search, without parsing the
 * document. The search tries the head tag, then html, then the doctype, and at last falls back to
 * the very start, so the element is added once in every case.
 */
#include "page_policy.h"

#include <algorithm>
#include <cctype>

namespace velloran {

namespace {

// Where the first tag named `tag` ends (just past its '>'), or npos.
std::size_t after_tag(std::string_view html, std::string_view tag) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::string_view rest = html.substr(at + 1);
    // The name needs one more character after it. Later tags leave even less text, so the search
    // can stop here.
    if (rest.size() <= tag.size()) return std::string_view::npos;
    const bool same = std::equal(tag.begin(), tag.end(), rest.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
    // The character after the name has to end it, or "head" would also match "<header>".
    const char next = rest[tag.size()];
    if (same && (next == '>' || std::isspace(static_cast<unsigned char>(next)))) {
      const std::size_t end = html.find('>', at);
      return end == std::string_view::npos ? end : end + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string with_security_policy(std::string_view html) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           std::string(PAGE_SECURITY_POLICY) + "\">";
  std::size_t at = after_tag(html, "head");
  if (at == std::string_view::npos) at = after_tag(html, "html");
  if (at == std::string_view::npos) at = after_tag(html, "!doctype");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, at)).append(meta).append(html.substr(at));
  return out;
}

}  // namespace velloran
