// The message data readers: repeat spans as seconds (saturated, never overflowing) and the <message> elements of a
// message file, read without entity substitution or DTD loading, CDATA and white space kept.

#include "Halvo/KexDateParser.h"
#include "Halvo/KexMessageXmlParser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <limits>

namespace halvo {
namespace {

// Checks two readers, one with a table of texts and one with small XML files written to a
// temporary folder. Each row here pairs a days:hours:minutes:seconds text with the seconds it must
// give, and becomes a test of its own through the parameterized suite. The message tests write a
// file, build a parser on its path and then inspect the libxml2 nodes while that parser is still
// alive.
struct Span {
  const char* text;
  int32_t seconds;
};

class RepeatSpan : public ::testing::TestWithParam<Span> {};

TEST_P(RepeatSpan, CountsSeconds) {
  EXPECT_EQ(KexDateParser::repeatSpanTime(QString::fromUtf8(GetParam().text)), GetParam().seconds);
}

// 1:2:3:4 gives 86400 + 7200 + 180 + 4 = 93784. A field that is no number counts as zero, blanks
// and signs are accepted, and any other number of fields gives 0. 24855 days are 2147472000
// seconds and still fit; one day more passes 2147483647 and is held at the limit. The last row has
// fields that fit singly, so the sum must be held as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, RepeatSpan,
    ::testing::Values(Span{"1:2:3:4", 93784}, Span{"0:0:30:0", 1800}, Span{"1:x:0:0", 86400},
                      Span{" 2: +1:-1:5", 2 * 86400 + 3600 - 60 + 5}, Span{"1:2:3", 0}, Span{"1:2:3:4:5", 0},
                      Span{"", 0}, Span{"24855:0:0:0", 24855 * 86400},
                      Span{"24856:0:0:0", std::numeric_limits<int32_t>::max()},
                      Span{"-24856:0:0:0", std::numeric_limits<int32_t>::min()},
                      Span{"99999999999999999999:0:0:0", std::numeric_limits<int32_t>::max()},
                      Span{"0:0:0:2147483647", std::numeric_limits<int32_t>::max()},
                      Span{"0:0:1:2147483647", std::numeric_limits<int32_t>::max()}));

class MessageFile : public ::testing::Test {
 protected:
  // The file is closed, and so flushed, when this returns, which lets a parser read it at once.
  // The name is fixed, so a second call in a test replaces the first file.
  QString write(const QByteArray& xml) {
    const QString path = dir_.path() + QStringLiteral("/messages.xml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
    return path;
  }
  // xmlNodeGetContent returns a new string that the caller must free, so the bytes are copied
  // first. For an element it joins the text of everything below it.
  static QByteArray textOf(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    QByteArray result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
  }

  QTemporaryDir dir_;
};

TEST_F(MessageFile, ReturnsTheMessageElementsUnderTheRootInOrder) {
  KexMessageXmlParser parser(write("<kexData><message id='1'/><other><message/></other><message id='2'/>"
                                   "<message id='3'/></kexData>"));
  const auto messages = parser.fetchAllMessages();
  ASSERT_TRUE(messages);
  // Three and not four: the message nested in the other element is no direct child of the root.
  ASSERT_EQ(messages->size(), 3u);
  xmlChar* id = xmlGetProp((*messages)[2], BAD_CAST "id");
  EXPECT_STREQ(reinterpret_cast<const char*>(id), "3");
  xmlFree(id);
  EXPECT_NE(parser.xmlDocument(), nullptr);
}

TEST_F(MessageFile, KeepsCdataAndBlanksAndSubstitutesNoEntities) {
  const QString secret = dir_.path() + QStringLiteral("/secret.txt");
  QFile file(secret);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("SECRET");
  // Closed before parsing so that the text is on disk; otherwise its absence from the result would
  // prove nothing.
  file.close();
  KexMessageXmlParser parser(write("<?xml version='1.0'?>\n<!DOCTYPE kexData [<!ENTITY leak SYSTEM 'file://" +
                                   secret.toUtf8() + "'>]>\n<kexData><message>  <![CDATA[<b>x</b>]]> &leak;</message>"
                                                     "</kexData>"));
  const auto messages = parser.fetchAllMessages();
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  xmlNode* message = (*messages)[0];
  ASSERT_NE(message->children, nullptr);
  EXPECT_EQ(message->children->type, XML_TEXT_NODE);
  EXPECT_EQ(textOf(message->children), "  ") << "leading blanks dropped";
  // CDATA must stay a node of its own and not be merged into the text beside it.
  EXPECT_EQ(message->children->next->type, XML_CDATA_SECTION_NODE);
  EXPECT_FALSE(textOf(message).contains("SECRET")) << "an external entity was loaded";
}

TEST_F(MessageFile, MissingOrBrokenFilesAndOtherRootsGiveNoMessages) {
  // A file that cannot be read gives a false result, whereas a well-formed file with another root
  // gives a valid but empty list.
  EXPECT_FALSE(KexMessageXmlParser(dir_.path() + QStringLiteral("/missing.xml")).fetchAllMessages());
  KexMessageXmlParser broken(write("<kexData><message></kexData>"));
  EXPECT_FALSE(broken.fetchAllMessages());
  EXPECT_EQ(broken.xmlDocument(), nullptr);
  // This rewrites the file used by the broken parser, whose checks are done by now. The new parser
  // is a temporary, so only the list's emptiness is examined afterwards, not any node.
  const auto other = KexMessageXmlParser(write("<other><message/></other>")).fetchAllMessages();
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

}  // namespace
}  // namespace halvo
