#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tamsel::bench {

/// Passes every call to the backend's accessibility service and counts the
/// elements an observation visits: the walk reads each visited element's
/// node attributes in one batch, and nothing else reads exactly that batch
/// while it runs. Counting here keeps the figure outside the core and
/// independent of how the backend answers.
class VisitCounter : public platform::Accessibility {
 public:
  explicit VisitCounter(std::unique_ptr<platform::Accessibility> inner) : inner_(std::move(inner)) {}

  long long visited() const { return visited_; }

  platform::Element applicationElement(platform::Pid pid) override;
  platform::Element systemWideElement() override;
  platform::AXStatus copyAttribute(const platform::Element& e, const std::string& name,
                                   platform::Value* out) override;
  platform::AXStatus copyAttributes(const platform::Element& e, std::span<const std::string> names,
                                    std::vector<platform::Value>* out) override;
  platform::AXStatus setAttribute(const platform::Element& e, const std::string& name,
                                  const platform::Value& value) override;
  platform::AXStatus isAttributeSettable(const platform::Element& e, const std::string& name,
                                         bool* settable) override;
  platform::AXStatus attributeValueCount(const platform::Element& e, const std::string& name,
                                         long long* count) override;
  platform::AXStatus actionNames(const platform::Element& e, std::vector<std::string>* out) override;
  platform::AXStatus performAction(const platform::Element& e, const std::string& action) override;
  platform::AXStatus elementAtPosition(const platform::Element& root, float x, float y,
                                       platform::Element* out) override;
  platform::AXStatus pidOf(const platform::Element& e, platform::Pid* out) override;
  platform::AXStatus setMessagingTimeout(const platform::Element& e, float seconds) override;
  bool commandKeyIsControl() override;
  bool isProcessTrusted() override;
  bool requestTrust() override;

 private:
  std::unique_ptr<platform::Accessibility> inner_;
  long long visited_ = 0;
};

}  // namespace tamsel::bench
