#include "main/ax/page_origin.h"

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"

namespace tamsel::ax {
namespace {

using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

struct OriginCase {
  const char* address;
  std::optional<std::string> origin;
};

class ParseOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(ParseOriginTest, KeepsSchemeHostAndExplicitPort) {
  std::optional<UrlParts> url = parseUrl(GetParam().address);
  std::optional<std::string> origin;
  if (url && !url->host.empty()) {
    origin = url->scheme + "://" + url->host + (url->port ? ":" + std::to_string(*url->port) : "");
  }
  EXPECT_EQ(origin, GetParam().origin) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseOriginTest,
    ::testing::Values(OriginCase{"HTTPS://Example.COM/Path/To?Query=1#Frag", "https://example.com"},
                      OriginCase{"http://example.com:8080/x", "http://example.com:8080"},
                      OriginCase{"https://example.com:443/", "https://example.com:443"},
                      OriginCase{"https://user:secret@mail.example.com/inbox", "https://mail.example.com"},
                      OriginCase{"http://[::1]:3000/", "http://[::1]:3000"},
                      OriginCase{"http://example.com:/", "http://example.com"},
                      OriginCase{"http://example.com:0080", "http://example.com:80"},
                      OriginCase{"https://example.com?q=a:b", "https://example.com"},
                      OriginCase{"file:///Users/ada/page.html", std::nullopt},
                      OriginCase{"about:blank", std::nullopt},
                      OriginCase{"mailto:ada@example.com", std::nullopt},
                      OriginCase{"http://example.com:99999/", std::nullopt},
                      OriginCase{"http://example.com:8o/", std::nullopt},
                      OriginCase{"http://exa mple.com/", std::nullopt},
                      OriginCase{"example.com", std::nullopt}, OriginCase{"//example.com/", std::nullopt},
                      OriginCase{"1http://example.com", std::nullopt}, OriginCase{"", std::nullopt}));

NodeSpec nested(NodeSpec inner, int levels) {
  for (int i = 0; i < levels; ++i) inner = NodeSpec("AXGroup").child(std::move(inner));
  return inner;
}

class PageOriginTest : public testing::SimTest {};

TEST_F(PageOriginTest, ButtonInsideAWebAreaGetsItsOrigin) {
  NodeSpec web = NodeSpec("AXWebArea")
                     .named("web")
                     .attr("AXURL", platform::Url{"https://Docs.Example.org:8443/a?b"})
                     .child(NodeSpec("AXGroup").child(NodeSpec("AXButton").named("button")));
  load(Scene().app(AppSpec(100, "Browser")
                       .window(NodeSpec("AXWindow").child(web))
                       .window(NodeSpec("AXWindow").child(NodeSpec("AXButton").named("plain")))));
  EXPECT_EQ(pageOrigin(element("web")), "https://docs.example.org:8443");
  EXPECT_EQ(pageOriginOf(element("button")), "https://docs.example.org:8443");
  EXPECT_EQ(pageOrigin(element("button")), std::nullopt);
  EXPECT_EQ(pageOriginOf(element("plain")), std::nullopt);
}

TEST_F(PageOriginTest, AddressAsTextIsParsedToo) {
  load(Scene().app(
      AppSpec(100, "Browser")
          .window(NodeSpec("AXWindow")
                      .child(NodeSpec("AXWebArea").named("web").attr("AXURL", "http://example.net/")))));
  EXPECT_EQ(pageOriginOf(element("web")), "http://example.net");
}

TEST_F(PageOriginTest, WebAreaWithoutUsableAddressDefersToTheEnclosingOne) {
  NodeSpec inner = NodeSpec("AXWebArea").child(NodeSpec("AXButton").named("button"));
  NodeSpec blank = NodeSpec("AXWebArea").attr("AXURL", "about:blank").child(inner);
  NodeSpec outer = NodeSpec("AXWebArea").attr("AXURL", platform::Url{"https://outer.example"}).child(blank);
  load(Scene().app(AppSpec(100, "Browser").window(NodeSpec("AXWindow").child(outer))));
  EXPECT_EQ(pageOriginOf(element("button")), "https://outer.example");
}

TEST_F(PageOriginTest, OnlyAWebAreaRoleCounts) {
  NodeSpec group =
      NodeSpec("AXGroup").attr("AXURL", "https://group.example").child(NodeSpec("AXButton").named("b"));
  load(Scene().app(AppSpec(100, "Browser").window(NodeSpec("AXWindow").child(group))));
  EXPECT_EQ(pageOriginOf(element("b")), std::nullopt);
}

TEST_F(PageOriginTest, WalkExaminesAtMost80Elements) {
  auto sceneAt = [](int levels) {
    NodeSpec web = NodeSpec("AXWebArea")
                       .attr("AXURL", "https://deep.example")
                       .child(nested(NodeSpec("AXButton").named("button"), levels));
    return Scene().app(AppSpec(100, "Browser").window(NodeSpec("AXWindow").child(web)));
  };
  // The button sits levels + 1 below the web area: 78 groups make it the 80th element.
  load(sceneAt(78));
  EXPECT_EQ(pageOriginOf(element("button")), "https://deep.example");
  load(sceneAt(79));
  EXPECT_EQ(pageOriginOf(element("button")), std::nullopt);
}

TEST_F(PageOriginTest, UnreadableParentEndsTheWalk) {
  NodeSpec web = NodeSpec("AXWebArea")
                     .attr("AXURL", "https://x.example")
                     .child(NodeSpec("AXGroup")
                                .readError("AXParent", platform::AXStatus::CannotComplete)
                                .child(NodeSpec("AXButton").named("button")));
  load(Scene().app(AppSpec(100, "Browser").window(NodeSpec("AXWindow").child(web))));
  EXPECT_EQ(pageOriginOf(element("button")), std::nullopt);
}

}  // namespace
}  // namespace tamsel::ax
