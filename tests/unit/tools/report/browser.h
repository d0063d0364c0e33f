// Headless Chromium (Debian's `chromium`) for the report tests: the page as the browser's DOM after its script ran,
// and a screenshot. Tests skip when it is not installed.
#ifndef QUORVEL_TESTS_UNIT_TOOLS_REPORT_BROWSER_H
#define QUORVEL_TESTS_UNIT_TOOLS_REPORT_BROWSER_H

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unit/tools/tool_test_util.h"

namespace quorvel_tool_test {

// The text between the first `open` and the next `close`; empty when either is missing. (The tests
// do without std::regex, whose GCC 12 headers warn under the sanitizer build.)
inline std::string Between(const std::string& s, const std::string& open, const std::string& close)
{
    const size_t a = s.find(open);
    if (a == std::string::npos) {
        return "";
    }
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? "" : s.substr(a + open.size(), b - a - open.size());
}

// What the report's script counted in the browser's SVG DOM, from the dumped page.
inline std::string ReportCheck(const std::string& dom)
{
    return Between(dom, "<pre id=\"report-check\" hidden=\"\">", "</pre>");
}

inline std::string ChromiumPath()
{
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return "";
}

// Runs the browser on `page` with `what` (--dump-dom, --screenshot=FILE); its standard output goes to `out`, its
// log to `log`. Each run has a fresh profile and reaches no network service.
inline int RunChromium(const std::string& page, const std::string& what, const std::string& scratch,
                       const std::string& out, const std::string& log)
{
    const std::string profile = scratch + "/chromium-profile-" + std::to_string(std::rand());
    std::string cmd =
        "timeout 90 '" + ChromiumPath() +
        "' --headless --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --disable-extensions --mute-audio --disable-dev-shm-usage "
        "--enable-logging=stderr --v=0 --user-data-dir='" +
        profile + "' --window-size=1100,1500 ";
    // The sandbox needs user namespaces that root in a container does not get.
    if (::geteuid() == 0) {
        cmd += "--no-sandbox ";
    }
    cmd += what + " 'file://" + page + "' >'" + out + "' 2>'" + log + "'";
    return std::system(cmd.c_str());
}

}  // namespace quorvel_tool_test

#endif  // QUORVEL_TESTS_UNIT_TOOLS_REPORT_BROWSER_H
