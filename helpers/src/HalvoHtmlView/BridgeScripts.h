#pragma once
// The scripts that connect the message page to the program, all in the isolated ApplicationWorld and the main frame
// only: the web channel's client library at document creation, then at document ready the hooks, which add a click
// listener to each element that carries one of the button classes at that moment (elements added later are not
// hooked). The check-box script reads the first NoReviewCheck element's checked state (false without one).

#include <QList>
#include <QString>
#include <QWebEngineScript>

namespace halvo {

class BridgeScripts {
 public:
  static QList<QWebEngineScript> scripts();
  static QString noReviewCheckScript();
};

}  // namespace halvo
