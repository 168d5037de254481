/*
 * Compares protobuf messages by content and hashes them through their serialised bytes, with a
 * fixed output order so that the hash does not depend on map iteration order.
 */
#include "src/engine/SttMessages.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <string_view>

namespace stt::v1 {

bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

}  // namespace stt::v1

namespace sorvane::engine {

std::string deterministicBytes(const google::protobuf::Message& message) {
  std::string bytes;
  {
    // The inner scope matters: the coded stream gives back its unused buffer space when destroyed,
    // and until then the string may be longer than the message.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return bytes;
}

std::size_t messageHash(const google::protobuf::Message& message) {
  return std::hash<std::string_view>{}(deterministicBytes(message));
}

}  // namespace sorvane::engine
