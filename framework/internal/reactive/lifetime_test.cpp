// Building and disposing large graphs must leave nothing behind and never touch
// freed memory (the asan build checks the latter).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

struct Live {
  int64_t nodes = internal::liveNodes;
  int64_t owners = internal::liveOwners;
};

void ExpectNothingLeft(const Live& before, const char* what) {
  EXPECT_EQ(internal::liveNodes, before.nodes) << what;
  EXPECT_EQ(internal::liveOwners, before.owners) << what;
}

// One iteration: a root with signals, a chain of memos, fan-out effects, watches,
// bindings, a selector with rows, a key set, nested roots and clean-ups.
void BuildAndDispose(int size) {
  auto root = NewRoot();
  std::vector<Signal<int>> sources;
  root.Run([&] {
    for (int i = 0; i < 8; ++i) sources.push_back(NewSignal(i));
    Memo<int> prev = NewMemo([s = sources[0]] { return s.Get(); });
    for (int i = 1; i < size; ++i) {
      prev = NewMemo([prev, s = sources[static_cast<size_t>(i % 8)]] { return prev.Get() + s.Get(); });
    }
    auto sel = NewSelector(sources[1]);
    auto set = NewKeySet<std::string>();
    for (int i = 0; i < size; ++i) {
      NewEffect([prev, sel, set, i] {
        prev.Get();
        sel.Is(i % 16);
        set.Has(std::to_string(i % 5));
        OnCleanup([] {});
      });
    }
    NewWatch([prev] { return prev.Get(); },
             [sources](int, int) {
               auto inner = NewRoot();
               inner.Run([&] { NewEffect([s = sources[2]] { s.Get(); }); });
               OnCleanup([inner] { inner.Dispose(); });
             });
    Bind([s = sources[3]] { return s.Get(); }, [](int) {});
    set.Add("1");
    for (int round = 0; round < 3; ++round) {
      Batch([&] {
        for (auto& s : sources) s.Set(s.Peek() + 1);
      });
    }
    set.Replace({"2", "3"});
  });
  root.Dispose();
}

TEST(Lifetime, LargeGraphsBuiltAndDisposedLeaveNothing) {
  Live before;
  for (int i = 0; i < 40; ++i) BuildAndDispose(500);
  ExpectNothingLeft(before, "owned graph");
}

TEST(Lifetime, RootReleasedWithoutDisposeLeavesNothing) {
  Live before;
  for (int i = 0; i < 20; ++i) {
    auto root = NewRoot();
    auto s = NewSignal(0);
    root.Run([&] {
      for (int k = 0; k < 200; ++k) {
        auto m = NewMemo([s] { return s.Get() * 2; });
        NewEffect([m] { m.Get(); });
      }
    });
    s.Set(1);
  }
  ExpectNothingLeft(before, "released root");
}

TEST(Lifetime, UnownedObserversLiveUntilDisposed) {
  Live before;
  std::vector<Effect> kept;
  {
    auto s = NewSignal(0);
    int runs = 0;
    for (int i = 0; i < 100; ++i) {
      NewEffect([s, &runs] {
        s.Get();
        ++runs;
      });
    }
    s.Set(1);
    EXPECT_EQ(runs, 200);  // Handles dropped, effects alive.
    for (auto* l = s.raw()->subs; l != nullptr; l = l->nextSub)
      kept.push_back(Effect(internal::Ref<internal::node>(l->obs)));
  }
  for (auto& e : kept) e.Dispose();
  kept.clear();
  ExpectNothingLeft(before, "unowned effects");
}

TEST(Lifetime, ComputationKeepsWhatItReadAlive) {
  Live before;
  {
    int seen = 0;
    Effect e;
    {
      auto s = NewSignal(5);
      auto m = NewMemo([s] { return s.Get() + 1; });
      e = NewEffect([m, &seen] { seen = m.Get(); });
    }
    EXPECT_EQ(seen, 6);
    e.Dispose();
  }
  ExpectNothingLeft(before, "read chain");
}

TEST(Lifetime, EntryRemovedInsideItsOwnCallbackStaysValid) {
  Live before;
  {
    auto key = NewSignal(0);
    auto root = NewRoot();
    Selector<int> sel;
    root.Run([&] { sel = NewSelector(key); });
    auto ask = NewSignal(true);
    auto e = NewEffect([&] {
      if (ask.Get()) sel.Is(3);
    });
    ask.Set(false);  // The entry's last link goes: it removes itself.
    EXPECT_EQ(sel.ObservedKeys(), 0u);
    key.Set(3);
    e.Dispose();
    root.Dispose();
  }
  ExpectNothingLeft(before, "selector entries");
}

// An effect that disposes, and lets go of, the owner it belongs to while it runs;
// a memo read by the next effect of the same flush is disposed meanwhile.
TEST(Lifetime, OwnerDisposedFromInsideItsOwnEffect) {
  Live before;
  {
    auto s = NewSignal(0);
    auto holder = std::make_unique<Owner>(NewRoot());
    int later_runs = 0;
    holder->Run([&] {
      auto m = NewMemo([s] { return s.Get() + 1; });
      NewEffect([&holder, s] {
        if (s.Get() == 1) {
          holder->Dispose();
          holder.reset();
        }
      });
      NewEffect([m, &later_runs] {
        m.Get();
        ++later_runs;
      });
    });
    s.Set(1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(later_runs, 1);
    s.Set(2);
    EXPECT_EQ(later_runs, 1);
  }
  ExpectNothingLeft(before, "self-disposed owner");
}

// A clean-up that the next run triggers disposes the owner (a view closing itself
// on its way out); the computation must not run again once its owner is gone.
TEST(Lifetime, NoRunAfterACleanUpDisposedTheOwner) {
  struct Case {
    const char* name;
    // Makes the computation under the current owner; it reads |s|, counts its
    // runs in |runs| and registers |bye| as a clean-up on every run.
    std::function<void(Signal<int>, int&, std::function<void()>)> make;
  };
  const Case kCases[] = {
      {"effect",
       [](Signal<int> s, int& runs, std::function<void()> bye) {
         NewEffect([s, &runs, bye] {
           s.Get();
           ++runs;
           OnCleanup(bye);
         });
       }},
      {"binding",
       [](Signal<int> s, int& runs, std::function<void()> bye) {
         Bind(
             [s, &runs, bye] {
               ++runs;
               OnCleanup(bye);
               return s.Get();
             },
             [&runs](int) { ++runs; });
       }},
      {"watch",
       [](Signal<int> s, int& runs, std::function<void()> bye) {
         NewWatch([s] { return s.Get(); },
                  [&runs, bye](int, int) {
                    ++runs;
                    OnCleanup(bye);
                  });
       }},
      {"memo",
       [](Signal<int> s, int& runs, std::function<void()> bye) {
         auto m = NewMemo([s, &runs, bye] {
           ++runs;
           OnCleanup(bye);
           return s.Get();
         });
         NewEffect([m] { m.Get(); });
       }},
  };
  for (const Case& c : kCases) {
    Live before;
    {
      auto s = NewSignal(0);
      auto root = NewRoot();
      int runs = 0;
      root.Run([&] { c.make(s, runs, [root] { root.Dispose(); }); });
      const int first = runs;
      s.Set(1);
      EXPECT_TRUE(root.Disposed()) << c.name;
      EXPECT_EQ(runs, first) << c.name;
      s.Set(2);
      EXPECT_EQ(runs, first) << c.name;
    }
    ExpectNothingLeft(before, c.name);
  }
}

// A clean-up that lets go of the last handle on the owner being disposed (a view
// that deletes itself when it closes).
TEST(Lifetime, OwnerReleasedByItsOwnCleanupDuringDispose) {
  Live before;
  {
    auto holder = std::make_unique<Owner>(NewRoot());
    bool ran = false;
    holder->Run([&] {
      OnCleanup([&] {
        ran = true;
        holder.reset();
      });
    });
    holder->Dispose();
    EXPECT_TRUE(ran);
    EXPECT_EQ(holder, nullptr);
  }
  ExpectNothingLeft(before, "owner released by its clean-up");
}

// A body that lets go of the only handle on the owner it runs under (a view that
// deletes its holder and goes on building): what it makes afterwards still joins
// that owner, which goes with its contents once the body has returned.
TEST(Lifetime, OwnerReleasedByTheBodyItScopes) {
  struct Case {
    const char* name;
    void (*enter)(const Owner& owner, const std::function<void()>& body);
  };
  const Case kCases[] = {
      {"run", [](const Owner& o, const std::function<void()>& body) { o.Run(body); }},
      {"within", [](const Owner& o, const std::function<void()>& body) { o.Within(body); }},
  };
  for (const Case& c : kCases) {
    Live before;
    {
      auto s = NewSignal(0);
      auto holder = std::make_unique<Owner>(NewRoot());
      int cleaned = 0;
      int runs = 0;
      c.enter(*holder, [&] {
        holder.reset();
        OnCleanup([&] { ++cleaned; });
        NewEffect([&runs, s] {
          s.Get();
          ++runs;
        });
      });
      EXPECT_EQ(cleaned, 1) << c.name;
      s.Set(1);
      EXPECT_EQ(runs, 1) << c.name;
    }
    ExpectNothingLeft(before, c.name);
  }
}

// A memo whose run disposes the owner it was made under and lets go of the only
// handle on it, for each way a caller starts that run.
TEST(Lifetime, MemoReleasedFromInsideItsOwnRun) {
  struct Holder {
    Owner owner = NewRoot();
    Memo<int> m;
  };
  struct Case {
    const char* name;
    // Starts the run through the holder's handle; a reader stores what it read
    // in |seen|.
    std::function<void(std::unique_ptr<Holder>&, int& seen)> start;
    int want_seen;
  };
  const Case kCases[] = {
      {"read by an effect",
       [](std::unique_ptr<Holder>& h, int& seen) {
         NewEffect([&] {
           if (h) seen = h->m.Get();
         }).Dispose();
       },
       12},
      {"peeked outside any run", [](std::unique_ptr<Holder>& h, int&) { h->m.Peek(); }, -1},
      {"set outside any run", [](std::unique_ptr<Holder>& h, int&) { h->m.Set(3); }, -1},
  };
  for (const Case& c : kCases) {
    Live before;
    {
      auto s = NewSignal(10);
      auto h = std::make_unique<Holder>();
      bool drop = false;
      h->owner.Run([&] {
        h->m = NewMemo([&h, &drop, s] {
          const int v = s.Get() + 1;
          if (drop) {
            h->owner.Dispose();
            h.reset();
          }
          return v;
        });
      });
      EXPECT_EQ(h->m.Peek(), 11) << c.name;
      drop = true;
      s.Set(11);
      int seen = -1;
      c.start(h, seen);
      EXPECT_EQ(h, nullptr) << c.name;
      EXPECT_EQ(seen, c.want_seen) << c.name;
    }
    ExpectNothingLeft(before, c.name);
  }
}

// An unowned memo whose last handle goes is disposed then: the clean-ups of its
// last run, and of what that run made, still find the memo's function whole (a
// view's derived value that cancels a load it started).
TEST(Lifetime, MemoReleasedUndisposedCleansUpWhileItsFunctionLives) {
  struct Case {
    const char* name;
    // Registers, inside the memo's run, a clean-up that copies |tag| (a member of
    // the memo's function) into |seen|.
    std::function<void(const std::string& tag, std::string& seen)> during_run;
  };
  const Case kCases[] = {
      {"clean-up of the run",
       [](const std::string& tag, std::string& seen) { OnCleanup([&] { seen = tag; }); }},
      {"clean-up of an effect the run made",
       [](const std::string& tag, std::string& seen) {
         NewEffect([&] { OnCleanup([&] { seen = tag; }); });
       }},
  };
  for (const Case& c : kCases) {
    Live before;
    std::string seen;
    {
      auto s = NewSignal(1);
      auto m = NewMemo([s, &c, &seen, tag = std::string(40, 'x')] {
        c.during_run(tag, seen);
        return s.Get();
      });
      EXPECT_EQ(m.Get(), 1) << c.name;
    }
    EXPECT_EQ(seen, std::string(40, 'x')) << c.name;
    ExpectNothingLeft(before, c.name);
  }
}

// A read from outside whose refresh lets go of the last handle on the memo: the
// reference it returned pointed into the freed memo.
TEST(Lifetime, ValueReadFromAMemoReleasedByItsRunOutlivesIt) {
  struct Holder {
    Memo<std::string> m;
    Reader<std::string> r;
  };
  struct Case {
    const char* name;
    bool through_reader;
    std::function<std::string(Holder&)> read;
  };
  const Case kCases[] = {
      {"peek", false, [](Holder& h) { return h.m.Peek(); }},
      {"get outside any run", false, [](Holder& h) { return h.m.Get(); }},
      {"reader peek", true, [](Holder& h) { return h.r.Peek(); }},
  };
  for (const Case& c : kCases) {
    Live before;
    {
      auto s = NewSignal(0);
      auto h = std::make_unique<Holder>();
      h->m = NewMemo([&h, s] {
        std::string v(40, s.Get() == 0 ? 'o' : 'x');
        if (s.Peek() != 0) h.reset();
        return v;
      });
      if (c.through_reader) {
        h->r = h->m;
        h->m = Memo<std::string>();
      }
      EXPECT_EQ(c.read(*h), std::string(40, 'o')) << c.name;
      s.Set(1);
      EXPECT_EQ(c.read(*h), std::string(40, 'x')) << c.name;
      EXPECT_EQ(h, nullptr) << c.name;
    }
    ExpectNothingLeft(before, c.name);
  }
}

// A clean-up that builds more under the owner being disposed: what it builds
// would outlive the owner, so it never runs.
TEST(Lifetime, NothingRunsThatIsMadeUnderAnOwnerWhileItIsDisposed) {
  Live before;
  {
    auto s = NewSignal(0);
    int runs = 0;
    Effect late;
    {
      auto root = NewRoot();
      root.Run([&] {
        OnCleanup([&, root] {
          root.Run([&] {
            late = NewEffect([&, s] {
              s.Get();
              ++runs;
            });
          });
        });
      });
      root.Dispose();
    }
    s.Set(1);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(late.Disposed());
    late.Dispose();
  }
  ExpectNothingLeft(before, "made during disposal");
}

// Dispose of an effect or watch whose clean-up disposes the owner and drops the
// handle Dispose was called on (a view closing itself on its way out).
TEST(Lifetime, ObserverReleasedByItsCleanupDuringDispose) {
  struct Holder {
    Owner owner = NewRoot();
    std::function<void()> dispose;
  };
  struct Case {
    const char* name;
    // Makes the observer under the current owner with |bye| as a clean-up of its
    // run, and returns how to dispose it.
    std::function<std::function<void()>(std::function<void()> bye)> make;
  };
  const Case kCases[] = {
      {"effect",
       [](std::function<void()> bye) {
         Effect e = NewEffect([bye] { OnCleanup(bye); });
         return std::function<void()>([e] { e.Dispose(); });
       }},
      {"watch",
       [](std::function<void()> bye) {
         Watch w = NewWatch([] { return 1; }, [bye](int, int) { OnCleanup(bye); });
         return std::function<void()>([w] { w.Dispose(); });
       }},
  };
  for (const Case& c : kCases) {
    Live before;
    {
      auto h = std::make_unique<Holder>();
      h->owner.Run([&] {
        h->dispose = c.make([&h] {
          h->owner.Dispose();
          h.reset();
        });
      });
      h->dispose();
      EXPECT_EQ(h, nullptr) << c.name;
    }
    ExpectNothingLeft(before, c.name);
  }
}

}  // namespace
}  // namespace vesk::reactive
