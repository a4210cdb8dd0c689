// The looks of `quarvel status`: one "kubectl get" of the rendered objects,
// or with a watch, looks every few seconds until all are ready or the time
// is up, each shown only when it differs from the one before.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/kube/client.hpp"
#include "internal/process/process.hpp"

namespace quarvel::status {

// The time of the watch: what it is now and a pause; tests replace it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual void Sleep(duration::Duration span) const = 0;
};

// The steady clock and a real pause.
const Clock& SystemClock();

// What status looks at and how.
struct WatchRequest {
  std::string App;        // app.name, for the heading
  std::string Namespace;  // app.namespace: the heading, and objects without one
  std::string Manifests;  // the rendered documents
  kube::Client Client;    // where kubectl asks
  bool Json = false;      // the statuses as a JSON array, no heading or lines
  bool Watch = false;
  // How long each look, and a watch, may take; 0: no limit.
  duration::Duration Timeout = std::chrono::minutes(5);
  duration::Duration Every = std::chrono::seconds(2);  // time between two looks
  // One look at the cluster: kubectl's answer for the objects. Empty: one
  // "kubectl get" of Manifests through the runner Watch is given.
  std::function<Result<std::string>()> Look;
  // Read after the last look and shown after its lines (not with Json): the
  // revision deployed, or "" for none.
  std::function<std::string()> Closing;
};

// Prints the heading ("📋 Status of shop in namespace shop (context dev)",
// the context escaped)
// and the looks on `out`: the lines and summary of each look (or, with Json,
// the last look's array alone), then the Closing line. A watch that ends
// unready says "⏳ Still not ready after <timeout>" (on `err` with Json).
// Succeeds when every object is ready; not ready is Error::Negative(); a
// failure to ask or to read the answer is Undetermined ("failed to get
// status: ...").
// Each look is armed with the timeout as its deadline on request.Client, so
// that Look and Closing, which may hold the client, see it.
Status Watch(WatchRequest& request, std::ostream& out, std::ostream& err);
Status Watch(WatchRequest& request, std::ostream& out, std::ostream& err,
             const process::Runner& runner, const Clock& clock);

}  // namespace quarvel::status
