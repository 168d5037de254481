/*
 * Finds the focused element of an application over AT-SPI and reads its text and selection.
 * Callers post jobs to a queue; one thread with its own GLib context runs them and also receives
 * the focus events. A job asks for the focused element, which comes from the last focus event of
 * that process or else from a tree walk. The returned element talks to the application through
 * libatspi on each call, so it has to be used on that same thread, inside a job.
 */
#include "platform/linux/AtspiAccessibilityBus.h"

// libatspi's headers use `signals` as a field name, which Qt defines as a keyword.
#undef signals
#include <atspi/atspi.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::platform {

namespace {

// An owned GObject reference.
template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectDeleter<T>>;

// A GError that is freed when it goes; true when set.
class Error {
 public:
  ~Error() {
    if (error_) g_error_free(error_);
  }
  // GLib expects an empty error slot on entry, so an earlier error is freed first. Each call
  // through out() therefore starts clean, and one Error can serve several calls in turn.
  GError** out() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  // The application does not offer the method.
  bool isUnsupported() const {
    return error_ && error_->message && std::strstr(error_->message, "UnknownMethod") != nullptr;
  }

 private:
  GError* error_ = nullptr;
};

// Takes over the string and frees it with g_free; null becomes nullopt, while an empty string
// stays an empty string.
std::optional<QString> takeText(gchar* text) {
  if (!text) return std::nullopt;
  QString out = QString::fromUtf8(text);
  g_free(text);
  return out;
}

// An object that gives no state set counts as not having the state.
bool hasState(AtspiAccessible* object, AtspiStateType state) {
  GRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
  return states && atspi_state_set_contains(states.get(), state);
}

// Gives -1 on failure, which matches no process id that callers look for.
int64_t processId(AtspiAccessible* object) {
  Error error;
  const guint pid = atspi_accessible_get_process_id(object, error.out());
  return error ? -1 : static_cast<int64_t>(pid);
}

void setTimeout(std::chrono::milliseconds timeout) {
  // The second value bounds calls to applications that are still starting; libatspi's own default.
  atspi_set_timeout(static_cast<gint>(timeout.count()), 15000);
}

// Offsets of a toolkit that counts UTF-16 units, turned into Unicode scalars and back with the start of the
// element's text. Only the first kPrefixUnits units are read (never a whole long document just to place a range);
// past them every unit counts as one scalar, which only an emoji or another astral character beyond that point
// makes inexact, and the same rule both ways keeps a range read back where it was found.
class Utf16Offsets {
 public:
  static constexpr int64_t kPrefixUnits = 100000;

  // A surrogate pair is counted once, by its high half: "a", an emoji and "b" make 4 units but 3
  // scalars.
  explicit Utf16Offsets(QString prefix) : prefix_(std::move(prefix)) {
    for (qsizetype i = 0; i < prefix_.size(); ++i)
      if (!prefix_.at(i).isLowSurrogate()) ++prefixScalars_;
  }
  int64_t toScalars(int64_t units) const {
    units = std::max<int64_t>(units, 0);
    // Past the prefix the distance is carried over unchanged. With the 4 units and 3 scalars
    // above, unit 6 becomes scalar 3 + (6 - 4) = 5, and toUnits(5) gives 4 + (5 - 3) = 6 again.
    if (units > prefix_.size()) return prefixScalars_ + (units - prefix_.size());
    int64_t scalars = 0;
    for (int64_t i = 0; i < units; ++i)
      if (!prefix_.at(i).isLowSurrogate()) ++scalars;
    return scalars;
  }
  int64_t toUnits(int64_t scalars) const {
    if (scalars > prefixScalars_) return prefix_.size() + (scalars - prefixScalars_);
    int64_t units = 0;
    // Steps over one scalar at a time, two units for a surrogate pair. In the same text, scalar 2
    // is reached after 1 + 2 = 3 units. A high surrogate at the very end of the prefix counts as
    // one unit, so the result stays within it.
    for (int64_t seen = 0; units < prefix_.size() && seen < scalars; ++seen)
      units += prefix_.at(units).isHighSurrogate() && units + 1 < prefix_.size() ? 2 : 1;
    return units;
  }

 private:
  QString prefix_;
  int64_t prefixScalars_ = 0;
};

class AtspiElement final : public AccessibleElement {
 public:
  AtspiElement(GRef<AtspiAccessible> object, std::chrono::milliseconds timeout, bool countsUtf16)
      : object_(std::move(object)), timeout_(timeout), countsUtf16_(countsUtf16) {
    // Null when the object has no text interface; the text methods test for that before they call
    // libatspi.
    text_.reset(atspi_accessible_get_text_iface(object_.get()));
  }

  bool isPasswordField() override {
    setTimeout(timeout_);
    Error error;
    return atspi_accessible_get_role(object_.get(), error.out()) == ATSPI_ROLE_PASSWORD_TEXT && !error;
  }

  // Without a selection the caret counts as an empty range, so a caller still learns where text
  // would go in. The result is in Unicode scalars.
  std::optional<TextRange> selectedTextRange() override {
    std::optional<std::pair<int64_t, int64_t>> native = nativeSelection();
    if (!native) {
      if (!text_) return std::nullopt;
      setTimeout(timeout_);
      Error error;
      const gint caret = atspi_text_get_caret_offset(text_.get(), error.out());
      if (error || caret < 0) return std::nullopt;
      native = std::make_pair(int64_t{caret}, int64_t{caret});
    }
    const int64_t start = toScalars(native->first), end = toScalars(native->second);
    // A negative start means that the offsets could not be converted, because the text for it was
    // not readable.
    if (start < 0 || end < start) return std::nullopt;
    return TextRange{start, end - start};
  }

  std::optional<QString> selectedText() override {
    const std::optional<std::pair<int64_t, int64_t>> native = nativeSelection();
    // An empty selection gives nullopt here, although selectedTextRange() reports it as a range of
    // length zero.
    if (!native || native->second <= native->first) return std::nullopt;
    // The selection's own offsets, in the toolkit's units: only the selection is read.
    quillon::Expected<QString, AccessibilityFailure> text = nativeText(native->first, native->second);
    if (!text) return std::nullopt;
    return *text;
  }

  quillon::Expected<QString, AccessibilityFailure> text(TextRange range) override {
    if (!text_) return quillon::unexpected(AccessibilityFailure::unsupported);
    if (countsUtf16_) {
      const Utf16Offsets* offsets = utf16Offsets();
      if (!offsets) return quillon::unexpected(AccessibilityFailure::failed);
      // Both ends are converted separately, as a length in scalars is not a length in units. For
      // "a", an emoji and "b", the range with start 1 and length 1 becomes units 1 to 3.
      return nativeText(offsets->toUnits(range.start), offsets->toUnits(range.start + range.length));
    }
    return nativeText(range.start, range.start + range.length);
  }

  // For a toolkit that counts UTF-16 units this is that count: never less than the scalars.
  std::optional<int64_t> characterCount() override {
    if (!text_) return std::nullopt;
    setTimeout(timeout_);
    Error error;
    const gint count = atspi_text_get_character_count(text_.get(), error.out());
    if (error || count < 0) return std::nullopt;
    return count;
  }

  std::optional<QString> wholeText() override {
    if (!text_) return std::nullopt;
    // In AT-SPI an end offset of -1 stands for the end of the text.
    quillon::Expected<QString, AccessibilityFailure> text = nativeText(0, -1);
    if (!text) return std::nullopt;
    return *text;
  }

 private:
  // The first selection in the toolkit's own offsets.
  std::optional<std::pair<int64_t, int64_t>> nativeSelection() {
    if (!text_) return std::nullopt;
    setTimeout(timeout_);
    Error error;
    const gint count = atspi_text_get_n_selections(text_.get(), error.out());
    if (error || count <= 0) return std::nullopt;
    AtspiRange* range = atspi_text_get_selection(text_.get(), 0, error.out());
    if (error || !range) return std::nullopt;
    // The ends are put in order, so callers can rely on first <= second whichever way the
    // application reports them.
    const std::pair<int64_t, int64_t> out{std::min(range->start_offset, range->end_offset),
                                          std::max(range->start_offset, range->end_offset)};
    g_free(range);
    return out;
  }

  quillon::Expected<QString, AccessibilityFailure> nativeText(int64_t start, int64_t end) {
    setTimeout(timeout_);
    Error error;
    gchar* text = atspi_text_get_text(text_.get(), static_cast<gint>(start), static_cast<gint>(end), error.out());
    if (error) {
      g_free(text);
      return quillon::unexpected(error.isUnsupported() ? AccessibilityFailure::unsupported
                                                       : AccessibilityFailure::failed);
    }
    // No text and no error is taken as an empty string, not as a failure.
    return takeText(text).value_or(QString());
  }

  int64_t toScalars(int64_t native) {
    if (!countsUtf16_) return native;
    const Utf16Offsets* offsets = utf16Offsets();
    return offsets ? offsets->toScalars(native) : -1;
  }

  // Reads the prefix on first need and keeps it for the life of the element, so both ends of a
  // range are converted by the same text. A failed read is not kept; the next call tries again.
  const Utf16Offsets* utf16Offsets() {
    if (!utf16_) {
      const std::optional<int64_t> count = characterCount();
      if (!count) return nullptr;
      quillon::Expected<QString, AccessibilityFailure> prefix =
          nativeText(0, std::min<int64_t>(*count, Utf16Offsets::kPrefixUnits));
      if (!prefix) return nullptr;
      utf16_.emplace(std::move(*prefix));
    }
    return &*utf16_;
  }

  GRef<AtspiAccessible> object_;
  GRef<AtspiText> text_;
  // libatspi has one time-out for the whole process, so each query sets this element's own value
  // again before it calls.
  std::chrono::milliseconds timeout_;
  bool countsUtf16_;
  std::optional<Utf16Offsets> utf16_;
};

// Asks the application for its toolkit name; if that fails, its offsets are taken as characters.
bool countsUtf16(AtspiAccessible* application) {
  Error error;
  const std::optional<QString> toolkit = takeText(atspi_accessible_get_toolkit_name(application, error.out()));
  return !error && toolkit && toolkit->compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The mutex guards only `jobs` and `stopping`, which other threads touch. It is never held while a
// job runs, so a job may post further jobs.
struct AtspiAccessibilityBus::Loop {
  GMainContext* context = g_main_context_new();
  // Built from `context`, which must therefore stay declared before it.
  GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  // Bus thread only.
  bool draining = false;
  bool initialised = false;
  AtspiEventListener* listener = nullptr;
  std::map<int64_t, GRef<AtspiAccessible>> focused;  // by process id, from focus events
  std::thread thread;

  Loop() {
    std::mutex startMutex;
    std::condition_variable started;
    bool running = false;
    thread = std::thread([&] {
      // Makes this context the thread's default and the thread its owner before the constructor
      // goes on; the destructor relies on that.
      g_main_context_push_thread_default(context);
      {
        std::lock_guard lock(startMutex);
        running = true;
      }
      started.notify_all();
      g_main_loop_run(mainLoop);
      // Runs on the bus thread after the loop has ended, so the AT-SPI objects are released on the
      // thread that used them.
      shutdown();
      g_main_context_pop_thread_default(context);
    });
    std::unique_lock lock(startMutex);
    started.wait(lock, [&] { return running; });
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      jobs.clear();
    }
    // The bus thread already owns the context, so the quit is queued there and not run here.
    // Called directly, it could come before g_main_loop_run() and be lost, and join() would then
    // wait for ever.
    g_main_context_invoke(context, [](gpointer data) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(data));
      return G_SOURCE_REMOVE;
    }, mainLoop);
    thread.join();
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      jobs.push_back(std::move(job));
    }
    // Each post wakes the loop with a source of its own. The first drain() may take several jobs,
    // and later ones then find the queue empty.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, [](gpointer data) -> gboolean {
      static_cast<Loop*>(data)->drain();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }

  // Runs the queued jobs in order. A call made from inside a job (libatspi runs the loop while it waits for a
  // reply) leaves them to the outer call, so jobs never nest.
  void drain() {
    if (draining) return;
    draining = true;
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex);
        // Tested before each job, so that once the destructor has set `stopping` no further job
        // starts.
        if (jobs.empty() || stopping) break;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // A failed connection does not hold the job back: it still runs, and focusedElement()
      // returns null for it.
      ensureInitialised();
      job();
    }
    draining = false;
  }

  // Connects to the accessibility bus on first use, and again later while that fails (accessibility may be
  // switched on after this application started).
  void ensureInitialised() {
    if (initialised) return;
    const int status = atspi_init();
    // atspi_init() gives 0 on success and 1 when it was already initialised; other values leave
    // `initialised` false, so the next job tries again.
    if (status != 0 && status != 1) return;
    atspi_set_main_context(context);
    listener = atspi_event_listener_new(
        [](AtspiEvent* event, void* data) {
          static_cast<Loop*>(data)->focusChanged(event);
          // The callback owns the event it is given and has to free it.
          g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        this, nullptr);
    Error error;
    atspi_event_listener_register(listener, "object:state-changed:focused", error.out());
    initialised = true;
  }

  void focusChanged(AtspiEvent* event) {
    // detail1 is 1 when the state was gained; loss events are ignored, because focusedElement()
    // checks the state again before it uses an entry.
    if (!event->source || event->detail1 != 1) return;
    const int64_t pid = processId(event->source);
    if (pid <= 0) return;
    // The event is freed after this call, so the map needs its own reference. It replaces the one
    // held for the same process.
    focused[pid].reset(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
  }

  void shutdown() {
    focused.clear();
    if (listener) {
      Error error;
      atspi_event_listener_deregister(listener, "object:state-changed:focused", error.out());
      g_object_unref(listener);
      listener = nullptr;
    }
  }

  GRef<AtspiAccessible> application(int64_t pid) {
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    Error error;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error.out());
    for (gint i = 0; !error && i < count; ++i) {
      GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
      if (error) {
        // Clears the error so that the loop condition holds; one application that doesn't answer
        // must not hide those after it.
        error.out();
        continue;
      }
      if (app && processId(app.get()) == pid) return app;
    }
    return nullptr;
  }

  // Breadth first from the application, its active windows first; at most walkLimit elements.
  GRef<AtspiAccessible> walkForFocus(AtspiAccessible* app) {
    std::deque<GRef<AtspiAccessible>> queue;
    {
      Error error;
      const gint windows = atspi_accessible_get_child_count(app, error.out());
      std::vector<GRef<AtspiAccessible>> inactive;
      for (gint i = 0; !error && i < windows; ++i) {
        GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, error.out()));
        if (!window) continue;
        if (hasState(window.get(), ATSPI_STATE_ACTIVE)) queue.push_back(std::move(window));
        else inactive.push_back(std::move(window));
      }
      // Inactive windows go behind the active ones, so they use up the walk limit last.
      for (auto& window : inactive) queue.push_back(std::move(window));
    }
    int seen = 0;
    while (!queue.empty() && seen < walkLimit) {
      GRef<AtspiAccessible> node = std::move(queue.front());
      queue.pop_front();
      ++seen;
      GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
      if (!states) continue;
      if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) return node;
      // Children of dead or hidden elements are not searched. The first element taken is exempt
      // from the showing test, so the walk can go on below it even when it doesn't report that
      // state.
      if (atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT) ||
          (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) && seen > 1))
        continue;
      Error error;
      const gint children = atspi_accessible_get_child_count(node.get(), error.out());
      // Caps the children fetched from one element too, as `seen` counts only those taken from the
      // queue.
      for (gint i = 0; !error && i < children && i < walkLimit; ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), i, error.out()));
        if (child) queue.push_back(std::move(child));
      }
    }
    return nullptr;
  }

  // Call it from inside a job: it reads `focused` and calls libatspi without a lock. Null means no
  // connection, no such application or no focus found.
  std::unique_ptr<AccessibleElement> focusedElement(int64_t pid, std::chrono::milliseconds timeout) {
    if (!initialised || pid <= 0) return nullptr;
    setTimeout(timeout);
    GRef<AtspiAccessible> element;
    if (auto it = focused.find(pid); it != focused.end()) {
      // Takes a reference of its own, since a later focus event may replace the map entry while
      // the element is in use.
      if (hasState(it->second.get(), ATSPI_STATE_FOCUSED)) element.reset(static_cast<AtspiAccessible*>(g_object_ref(it->second.get())));
      else focused.erase(it);
    }
    // Needed even when the element is already known, because the toolkit name that decides how
    // offsets count comes from the application.
    GRef<AtspiAccessible> app = application(pid);
    if (!app) return nullptr;
    if (!element) element = walkForFocus(app.get());
    if (!element) return nullptr;
    return std::make_unique<AtspiElement>(std::move(element), timeout, countsUtf16(app.get()));
  }
};

AtspiAccessibilityBus::AtspiAccessibilityBus() : loop_(std::make_unique<Loop>()) {}

AtspiAccessibilityBus::~AtspiAccessibilityBus() = default;

void AtspiAccessibilityBus::post(std::function<void()> job) { loop_->post(std::move(job)); }

std::unique_ptr<AccessibleElement> AtspiAccessibilityBus::focusedElement(
    int64_t pid, std::optional<std::chrono::milliseconds> timeout) {
  return loop_->focusedElement(pid, timeout.value_or(defaultTimeout));
}

}  // namespace sorvane::platform
