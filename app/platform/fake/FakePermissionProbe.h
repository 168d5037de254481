/*
 * Answers every permission question from a public field, read afresh on each call and granting
 * everything until the test changes it.
 */
#pragma once
// PermissionProbe whose answers the test sets.

#include "platform/PermissionProbe.h"

namespace sorvane::platform {

class FakePermissionProbe final : public PermissionProbe {
 public:
  bool sendKeys = true;
  bool readOtherApplications = true;
  bool captureScreen = true;
  MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
  int enableCalls = 0;

  bool canSendKeys() override { return sendKeys; }
  bool canReadOtherApplications() override { return readOtherApplications; }
  quillon::Expected<void, QString> enableAccessibility() override {
    // Counts the request and reports success without changing any answer field; a test that wants
    // access to appear afterwards sets it.
    ++enableCalls;
    return {};
  }
  MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
  bool canCaptureScreen() override { return captureScreen; }
};

}  // namespace sorvane::platform
