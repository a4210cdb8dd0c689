// A test cluster for the real kubectl: the stand-in API server of
// apiserver.py, started for one test on 127.0.0.1 with a kubeconfig beside
// the test's sandbox.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {

// True when the kubectl these tests run (/usr/bin or /bin) is installed.
bool KubectlInstalled();

class TestCluster {
 public:
  // Starts the server with `server_args` (apiserver.py's options, e.g.
  // {"--rollout", "never"}) and the namespaces "shop" and "default". Its
  // files (port, request log, kubeconfig, kubectl's cache) live next to the
  // sandbox's work folder. The kubeconfig has the contexts "test" (current)
  // and "other", a second cluster on the same server.
  TestCluster(const Sandbox& box, const std::vector<std::string>& server_args = {});
  ~TestCluster();
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  // True once the server answers; false (with the reason in Problem) if not.
  bool Started() const { return port_ != 0; }
  const std::string& Problem() const { return problem_; }

  // The environment for quarvel and kubectl: KUBECONFIG and KUBECACHEDIR.
  std::map<std::string, std::string> Env() const;

  // The server's request log: "<cluster> <METHOD> <path?query>" per line.
  std::string Requests() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string problem_;
};

}  // namespace quarvel::testing
