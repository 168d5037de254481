// The stream session's cutting rules with a scripted detector: what is transcribed, when, and how the call ends.
#include "service/handlers/StreamSession.h"

#include <gtest/gtest.h>

#include "FakeDetector.h"

namespace parlet::handlers {
namespace {

using testing::concat;
using testing::FakeDetector;
using testing::frames_of;
using testing::kSilence;
using testing::kSpeech;
using testing::to_bytes;
using Kind = StreamUtterance::Kind;

// The defaults describe an ordinary chunk: it goes through the detector and asks for no
// timestamps.
wire::StreamChunkRequest chunk(const std::vector<float>& samples, bool skip_vad = false,
                               bool include_timestamps = false) {
  wire::StreamChunkRequest request;
  request.audio_pcm_f32le = to_bytes(samples);
  request.skip_vad = skip_vad;
  request.include_timestamps = include_timestamps;
  return request;
}

// A session whose factory records each detector it is asked for. The factory holds `this` and the
// fake detector is given the address of `pushed`, so a Harness must stay where it was built and
// must not be copied or moved. `session` comes last so that the fields its factory uses are
// initialized before it and destroyed after it.
struct Harness {
  int created = 0;
  // Frames given to the detector. The count lives here because the session takes ownership of the
  // detector, which the test can then no longer reach.
  int pushed = 0;
  std::vector<vad::VadSettings> settings;
  StreamSession session{[this](const vad::VadSettings& s) -> vad::VadResult<std::unique_ptr<vad::VoiceActivityDetector>> {
    ++created;
    settings.push_back(s);
    return std::unique_ptr<vad::VoiceActivityDetector>(std::make_unique<FakeDetector>(&pushed));
  }};
};

// Each session call returns one step. After an utterance the caller goes on with resume(), which
// continues the same chunk or the ending; after a read-next step it supplies on_chunk() or
// on_end(). On another kind of step this records a failure and returns an empty utterance, where
// std::get alone would throw.
StreamUtterance utterance(const StreamStep& step) {
  if (!std::holds_alternative<StreamUtterance>(step)) {
    ADD_FAILURE() << "expected an utterance, got step " << step.index();
    return {};
  }
  return std::get<StreamUtterance>(step);
}

bool reads_next(const StreamStep& step) { return std::holds_alternative<StreamReadNext>(step); }

// A finish step without a status means the call ends OK; one that carries a status ends it with
// that error.
bool finishes_ok(const StreamStep& step) {
  return std::holds_alternative<StreamFinish>(step) && !std::get<StreamFinish>(step).status.has_value();
}

TEST(StreamSession, RefusesAudioThatIsNotWholeFloats) {
  Harness h;
  wire::StreamChunkRequest bad;
  // Six bytes hold one whole float and two bytes more. The chunk is refused as a whole and the
  // call ends.
  bad.audio_pcm_f32le = {1, 2, 3, 4, 5, 6};
  StreamStep step = h.session.on_chunk(bad);
  ASSERT_TRUE(std::holds_alternative<StreamFinish>(step));
  EXPECT_EQ(std::get<StreamFinish>(step).status, rpc::make_status(rpc::StatusCode::InvalidArgument,
                                                                  "audio must be f32le"));
}

TEST(StreamSession, DetectorThatCannotBeCreatedEndsTheCall) {
  // The factory is called when the first chunk arrives, not in the constructor, so its error comes
  // back as the step for that chunk, with the "VAD init failed: " prefix.
  StreamSession session([](const vad::VadSettings&) -> vad::VadResult<std::unique_ptr<vad::VoiceActivityDetector>> {
    return vad::vad_error("Failed to create VAD: no file");
  });
  StreamStep step = session.on_chunk(chunk(frames_of(kSpeech, 1)));
  ASSERT_TRUE(std::holds_alternative<StreamFinish>(step));
  EXPECT_EQ(std::get<StreamFinish>(step).status,
            rpc::make_status(rpc::StatusCode::Internal, "VAD init failed: Failed to create VAD: no file"));
}

TEST(StreamSession, DetectorComesFromTheFirstChunkOnly) {
  Harness h;
  auto first = chunk(frames_of(kSilence, 1));
  first.vad_config = wire::VadConfig{0.4f, 2, 0};
  auto second = chunk(frames_of(kSilence, 1));
  // The second config has different values in all three fields, and none of them may have an
  // effect, since the detector already exists.
  second.vad_config = wire::VadConfig{0.9f, 7, 7};
  EXPECT_TRUE(reads_next(h.session.on_chunk(first)));
  EXPECT_TRUE(reads_next(h.session.on_chunk(second)));
  ASSERT_EQ(h.created, 1);
  EXPECT_FLOAT_EQ(h.settings[0].threshold, 0.4f);
  EXPECT_EQ(h.settings[0].onset_frames, 2u);
  // The first chunk sent a hang-over of 0, so the session applies the request defaults before it
  // creates the detector.
  EXPECT_EQ(h.settings[0].hangover_frames, 15u);
}

TEST(StreamSession, PartialFramesWaitForTheNextChunkAndAreDroppedAtTheEnd) {
  Harness h;
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(std::vector<float>(1000, kSpeech)))));
  EXPECT_EQ(h.pushed, 2);  // 960 samples, 40 pending
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(std::vector<float>(100, kSpeech)))));
  EXPECT_EQ(h.pushed, 2);  // 140 pending, still no frame
  // The two pushed frames were speech: the open utterance holds exactly them, not the 140 pending samples.
  StreamUtterance rest = utterance(h.session.on_end());
  // The end of input closes the open utterance as Final. The finish step comes only from the
  // resume() after it, which gives the caller room to transcribe first.
  EXPECT_EQ(rest.kind, Kind::Final);
  EXPECT_EQ(rest.samples.size(), 960u);
  EXPECT_TRUE(finishes_ok(h.session.resume()));
}

TEST(StreamSession, CutsEachUtteranceAtTheFirstSilenceAndGoesOnWithTheChunk) {
  Harness h;
  // Two utterances and trailing silence in one chunk: each cut is handed out before the rest is pushed.
  auto audio = concat({frames_of(kSpeech, 3), frames_of(kSilence, 2), frames_of(kSpeech, 1), frames_of(kSilence, 1),
                       frames_of(kSilence, 1)});
  StreamUtterance first = utterance(h.session.on_chunk(chunk(audio, false, true)));
  EXPECT_EQ(first.kind, Kind::Segment);
  // The samples are the three speech frames; the silent frame that caused the cut is left out.
  EXPECT_EQ(first.samples.size(), 3 * vad::kFrameSamples);
  EXPECT_TRUE(first.include_timestamps);
  // Frames 0 to 3 were pushed. The rest of the chunk waits inside the session until resume().
  EXPECT_EQ(h.pushed, 4);
  StreamUtterance second = utterance(h.session.resume());
  EXPECT_EQ(second.samples.size(), 1 * vad::kFrameSamples);
  // Resuming pushed silent frame 4, speech frame 5 and silent frame 6, which makes the second cut.
  EXPECT_EQ(h.pushed, 7);
  EXPECT_TRUE(reads_next(h.session.resume()));
  // The last silent frame has no open utterance to close, so the chunk ends with a request for the
  // next one.
  EXPECT_EQ(h.pushed, 8);
  EXPECT_TRUE(finishes_ok(h.session.on_end()));
}

TEST(StreamSession, UtteranceSpanningChunksIsCutOnce) {
  Harness h;
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(frames_of(kSpeech, 2)))));
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(frames_of(kSpeech, 2)))));
  StreamUtterance cut = utterance(h.session.on_chunk(chunk(frames_of(kSilence, 2), false, true)));
  // Two speech frames from each of the earlier chunks are joined into one utterance of 4 * 480 =
  // 1920 samples.
  EXPECT_EQ(cut.samples.size(), 4 * vad::kFrameSamples);
  EXPECT_TRUE(cut.include_timestamps) << "the flag of the chunk being handled when the cut happens";
  // The second silent frame is still waiting at the cut; it is handled here and does not cut
  // again.
  EXPECT_TRUE(reads_next(h.session.resume()));
}

TEST(StreamSession, SkipVadChunksStandAloneAndLeaveTheOpenUtterance) {
  Harness h;
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(frames_of(kSpeech, 2)))));
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk({}, true))));  // nothing to transcribe
  // 123 samples are less than a frame, and they are silence, but a skip_vad chunk is handed out at
  // its exact length with no framing and no speech test.
  StreamUtterance skipped = utterance(h.session.on_chunk(chunk(std::vector<float>(123, kSilence), true)));
  EXPECT_EQ(skipped.kind, Kind::SkipVad);
  EXPECT_EQ(skipped.samples.size(), 123u);
  EXPECT_EQ(h.pushed, 2) << "skip_vad audio never reaches the detector";
  EXPECT_TRUE(reads_next(h.session.resume()));
  StreamUtterance cut = utterance(h.session.on_chunk(chunk(frames_of(kSilence, 1))));
  // Only the two speech frames from before: the skip_vad audio was neither added to the open
  // utterance nor taken as its end.
  EXPECT_EQ(cut.samples.size(), 2 * vad::kFrameSamples);
}

TEST(StreamSession, OpenUtteranceIsTranscribedEvenWhenTheLastChunkSkipsVad) {
  Harness h;
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(frames_of(kSpeech, 3)))));
  EXPECT_EQ(utterance(h.session.on_chunk(chunk(std::vector<float>(10, kSilence), true, true))).kind, Kind::SkipVad);
  EXPECT_TRUE(reads_next(h.session.resume()));
  // The speech from the first chunk is still open after the skip_vad chunk, so the end of input
  // must hand it out before the call can finish.
  StreamUtterance rest = utterance(h.session.on_end());
  EXPECT_EQ(rest.kind, Kind::Final);
  EXPECT_EQ(rest.samples.size(), 3 * vad::kFrameSamples);
  EXPECT_TRUE(rest.include_timestamps) << "the latest chunk's flag";
  EXPECT_TRUE(finishes_ok(h.session.resume()));
}

TEST(StreamSession, OnlySilenceEndsWithoutAnything) {
  Harness h;
  EXPECT_TRUE(reads_next(h.session.on_chunk(chunk(frames_of(kSilence, 40)))));
  // No speech was seen, so there is no Final utterance, and the end of input leads straight to the
  // finish step.
  EXPECT_TRUE(finishes_ok(h.session.on_end()));
}

TEST(StreamSession, FailedFrameIsDroppedWithoutChangingTheState) {
  Harness h;
  // The fake detector fails on a NaN frame, which the session must survive without ending the
  // call.
  std::vector<float> bad = frames_of(std::nanf(""), 1);
  auto audio = concat({frames_of(kSpeech, 1), bad, frames_of(kSpeech, 1), frames_of(kSilence, 1)});
  StreamUtterance cut = utterance(h.session.on_chunk(chunk(audio)));
  // Speech frames 0 and 2 are joined directly, 2 * 480 = 960 samples, and the cut comes only at
  // silent frame 3.
  EXPECT_EQ(cut.samples.size(), 2 * vad::kFrameSamples) << "the failed frame is neither speech nor a cut";
}

TEST(StreamSession, EndWithoutAnyChunkFinishesNormally) {
  Harness h;
  EXPECT_TRUE(finishes_ok(h.session.on_end()));
  // The detector is created by the first chunk, so a call without chunks never asks for one.
  EXPECT_EQ(h.created, 0);
}

}  // namespace
}  // namespace parlet::handlers
