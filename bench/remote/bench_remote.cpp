// Requests per second of an authorised GET /api/state (cookie) served with an
// in-memory controller, under `wrk -t4 -c16 -d10s`, against the same route in
// Node's built-in http module (peer.js) in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "app/internal/remote/server.h"
#include "app/internal/remote/test_controller.h"

namespace {

using orvan::remote::Server;

// Both servers are given this state, so they answer with the same content.
orvan::remote::State SampleState() {
  orvan::remote::State st;
  st.Active = true;
  st.ServerName = "Den";
  st.Title = "A Film";
  st.Subtitle = "2024";
  st.Position = 1234.5;
  st.Duration = 5400;
  st.Volume = 80;
  st.Speed = 1;
  st.SkipBackSec = 10;
  st.SkipFwdSec = 30;
  st.AudioTracks = {{"1", "English 5.1", "", true}, {"2", "Commentary", "", false}};
  st.SubTracks = {{"0", "Off", "", false}, {"3", "English", "", true}};
  st.Chapters = {{"Opening", 0}, {"Middle", 2700}};
  return st;
}

// "Requests/sec:" of one wrk run, or 0.
double Wrk(int port, const std::string& token) {
  std::string cmd = fmt::format(
      "wrk -t4 -c16 -d10s -H 'Cookie: orvan_remote={}' http://127.0.0.1:{}/api/state 2>/dev/null", token, port);
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  char line[512];
  double rps = 0;
  while (fgets(line, sizeof line, p)) {
    // Other lines of the report do not match and leave rps at 0, which is also the result if wrk
    // fails.
    if (std::sscanf(line, "Requests/sec: %lf", &rps) == 1) break;
  }
  pclose(p);
  return rps;
}

// Starts peer.js; its pid and port.
bool StartNode(const std::string& token, const std::string& state_json, pid_t* pid, int* port) {
  // Carries the child's standard output, where the peer prints its port.
  int out[2];
  if (pipe(out) != 0) return false;
  *pid = fork();
  if (*pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::string script = std::string(ORVAN_REMOTE_BENCH_DIR) + "/peer.js";
    execlp("node", "node", script.c_str(), token.c_str(), state_json.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  // While the parent held a write end, a child that died early would cause no end of file, and the
  // read below would hang.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  *port = 0;
  if (f == nullptr || std::fscanf(f, "%d", port) != 1) *port = 0;
  if (f != nullptr) fclose(f);
  // On false *pid may still be set, so the caller has to stop the child either way.
  return *port > 0;
}

void BM_RemoteStateVersusNode(benchmark::State& state) {
  orvan::remote::testing::TestController ctrl;
  ctrl.SetState(SampleState());
  auto server = Server::NewServer(&ctrl, nullptr);
  // Port 0 lets the system choose a free port, which Port() gives later.
  if (!server->StartOnAddr("127.0.0.1:0")) {
    state.SkipWithError("cannot start the remote server");
    return;
  }
  std::string token = server->currentAuth().token;
  if (std::system("command -v wrk >/dev/null && command -v node >/dev/null") != 0) {
    state.SkipWithError("wrk or node is not installed");
    return;
  }
  double ours = 0, node = 0;
  for (auto _ : state) {
    // The two servers are loaded one after the other, so they don't compete for the processor.
    ours = Wrk(server->Port(), token);
    pid_t pid = -1;
    int port = 0;
    orvan::remote::State st = SampleState();
    // Copied so that the peer's body matches the server's.
    st.InstanceID = server->InstanceID();
    if (StartNode(token, vesk::json::ToText(st), &pid, &port)) node = Wrk(port, token);
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Reaps the child, which would otherwise stay as a zombie.
      waitpid(pid, nullptr, 0);
    }
  }
  state.counters["orvan_req_per_s"] = ours;
  state.counters["node_req_per_s"] = node;
  // A failed Node run reports 0 instead of dividing by zero.
  state.counters["ratio"] = node > 0 ? ours / node : 0;
}
// One iteration already takes about 20 seconds, two wrk runs of 10.
BENCHMARK(BM_RemoteStateVersusNode)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
