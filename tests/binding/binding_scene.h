/*
 * Builds the simulated desktop that the command and capture tests load. bindingScene() returns a
 * plain value, so a test can add or reorder nodes before loading it, or change attributes
 * afterwards by node name. The tests depend on its exact shape: element counts, sibling order,
 * frames and window numbers all appear in their expected results, so an extra node here can break
 * checks elsewhere.
 */
#pragma once

// A small desktop for the binding tests: an invoice form in app 100
// ("Ledger"), a web page in its second window, and app 200 ("Mail") beside it.

#include <string>
#include <vector>

#include "platform/sim/scene.h"

namespace tamsel::testing {

inline constexpr platform::Pid kLedger = 100;
inline constexpr platform::Pid kMail = 200;
inline constexpr int64_t kInvoiceWindow = 11;
inline constexpr int64_t kWebWindow = 12;

// The name is the handle tests use to find the node. It is separate from the title, which has to
// be set on its own where a label is wanted.
inline sim::NodeSpec node(const char* role, const char* name) { return sim::NodeSpec(role).named(name); }

inline sim::Scene bindingScene() {
  using sim::NodeSpec;
  sim::AppSpec ledger(kLedger, "Ledger");
  // The menu bar is added first, which leaves the invoice window at root.children[1], the index
  // the capture tests use to edit it.
  ledger.menuBar(node("AXMenuBar", "menubar")
                     .at(0, 0, 1400, 22)
                     .child(node("AXMenuBarItem", "fileMenu").title("File").at(10, 0, 40, 22)));
  // Frames are screen coordinates, not offsets from the parent: send at y 40 sits in a window that
  // starts at y 30. The default button is given by name because send is only declared further
  // down. Outside the password subtree this window holds ten elements, a number the capture tests
  // check.
  ledger.window(
      node("AXWindow", "invoice")
          .title("Invoice 7")
          .at(0, 30, 600, 400)
          .number(kInvoiceWindow)
          .action("AXRaise")
          .attr("AXDefaultButton", sim::ref("send"))
          .child(node("AXButton", "send")
                     .title("Send")
                     .at(10, 40, 80, 30)
                     .action("AXPress")
                     .child(node("AXStaticText", "sendLabel").value("Send").at(20, 45, 40, 20)))
          .child(node("AXButton", "cancel").title("Cancel").at(100, 40, 80, 30).action("AXPress"))
          .child(node("AXGroup", "note")
                     .at(200, 40, 200, 40)
                     .child(node("AXStaticText", "noteLabel").value("Due in 30 days").at(210, 45, 100, 20)))
          .child(
              node("AXGroup", "form")
                  .at(0, 100, 600, 300)
                  .child(node("AXStaticText", "nameLabel").value("Name:").at(10, 110, 60, 20))
                  .child(node("AXTextField", "name")
                             .title("Name")
                             .value("Ada")
                             .at(80, 110, 200, 20)
                             .canSet("AXValue"))
                  .child(
                      node("AXTextField", "password")
                          .sub("AXSecureTextField")
                          .title("Password")
                          .value("hunter2")
                          .at(80, 140, 200, 20)
                          .child(node("AXStaticText", "pwInner").value("hunter2 hint").at(80, 140, 10, 10)))
                  .child(node("AXTextArea", "notes").value("first line").at(80, 170, 400, 100))));
  // The URL has capitals in its host, a port, a path and a query, so a test can tell the reduced
  // origin from the full address. This window has no default button.
  ledger.window(node("AXWindow", "web")
                    .title("Portal")
                    .at(0, 450, 600, 300)
                    .number(kWebWindow)
                    .child(node("AXWebArea", "page")
                               .attr("AXURL", platform::Url{"https://Shop.Example:8443/cart?x=1"})
                               .at(0, 470, 600, 280)
                               .child(node("AXTextField", "coupon").value("SAVE").at(10, 480, 100, 20))
                               .child(node("AXButton", "apply").title("Apply").at(120, 480, 60, 20))));
  // Left without a number on purpose of the tests that need a target whose window cannot be
  // identified.
  ledger.window(node("AXWindow", "palette")
                    .title("Palette")
                    .at(700, 500, 100, 100)
                    .child(node("AXButton", "tool").title("Tool").at(710, 510, 30, 30)));
  // Requests that give no point bind this field.
  ledger.focused("name");

  sim::AppSpec mail(kMail, "Mail");
  mail.window(node("AXWindow", "inbox")
                  .title("Inbox")
                  .at(700, 30, 500, 400)
                  .number(21)
                  .child(node("AXButton", "reply").title("Reply").at(710, 40, 60, 30)));

  sim::Scene scene;
  // The Ledger goes in first because tests reach it as apps[0].
  scene.app(ledger).app(mail);
  scene.front = kLedger;
  return scene;
}

/// `count` static texts named prefix0, prefix1, ...
inline std::vector<sim::NodeSpec> texts(const std::string& prefix, int count) {
  std::vector<sim::NodeSpec> out;
  for (int i = 0; i < count; ++i) {
    // For prefix "c" and count 2 this gives c0 with value "t0" and c1 with value "t1".
    out.push_back(
        sim::NodeSpec("AXStaticText").named(prefix + std::to_string(i)).value("t" + std::to_string(i)));
  }
  return out;
}

}  // namespace tamsel::testing
