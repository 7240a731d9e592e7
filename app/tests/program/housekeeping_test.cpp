#include <velloran/housekeeping.h>

#include <velloran/app_state.h>
#include <velloran/pieces.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

using testing::AppFixture;
using testing::AppOptions;

using Events = std::vector<std::pair<std::string, std::string>>;
const Events CHANGED = {{"changed", "null"}};

PieceInfo piece(const std::string& id) {
  PieceInfo p;
  p.id = id;
  p.title = id;
  p.composer = "Composer";
  p.file = id + ".mid";
  return p;
}

AppOptions catalogue(const std::vector<std::string>& ids) {
  AppOptions options;
  for (const auto& id : ids) options.pieces.push_back(piece(id));
  return options;
}

// Plays `id` to its end.
void finish(AppFixture& app, const std::string& id) {
  ASSERT_TRUE(start_piece(*app.state, id));
  app.render(1.0);
  ASSERT_TRUE(app.status().piece_finished) << id;
}

class Housekeeping : public ::testing::Test {
 protected:
  Housekeeping() : app(catalogue({"a", "b", "c"})) {
    for (const char* f : {"a.mid", "b.mid", "c.mid"}) app.write_midi(f);
    app.state->listening = true;
  }
  AppFixture app;
};

TEST_F(Housekeeping, StartsTheNextPieceAndWrapsAround) {
  finish(app, "a");
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().piece, "b");
  EXPECT_FALSE(app.status().piece_finished);
  EXPECT_EQ(app.state->current_piece.get(), "b");
  EXPECT_EQ(app.shell.events(), CHANGED);

  finish(app, "c");
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().piece, "a");
  EXPECT_EQ(app.shell.events().size(), 2u);
}

TEST_F(Housekeeping, APlayingPieceOrAStyleIsLeftAlone) {
  ASSERT_TRUE(start_piece(*app.state, "a"));
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().piece, "a");
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_backing(Style::Lofi);
  }
  app.render(1.0);
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().backing_style, Style::Lofi);
  EXPECT_TRUE(app.shell.events().empty());
  EXPECT_TRUE(app.log_messages().empty());
}

TEST_F(Housekeeping, AFinishedPieceOutsideTheCatalogueIsLeftAlone) {
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.play_piece("elsewhere", nullptr, 1.0f);
  }
  app.render(1.0);
  for (int i = 0; i < 2; ++i) housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().piece, "elsewhere");
  EXPECT_TRUE(app.shell.events().empty());
  EXPECT_TRUE(app.log_messages().empty());
}

TEST(HousekeepingOnePiece, PlaysItAgain) {
  AppFixture app(catalogue({"only"}));
  app.write_midi("only.mid");
  finish(app, "only");
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.status().piece, "only");
  EXPECT_FALSE(app.status().piece_finished);
  EXPECT_EQ(app.shell.events(), CHANGED);
}

TEST(HousekeepingMissingFile, LogsStopsTheBackgroundAndTellsThePage) {
  AppFixture app(catalogue({"a", "b"}));
  app.write_midi("a.mid");
  app.state->listening = true;
  finish(app, "a");
  housekeeping_pass(app.state, app.shell);
  const auto log = app.log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("could not start next piece: could not read b.mid: ")) << log[0];
  EXPECT_EQ(app.status().piece, std::nullopt);
  EXPECT_EQ(app.status().backing_style, std::nullopt);
  EXPECT_EQ(app.state->current_piece.get(), std::nullopt);
  EXPECT_EQ(app.saved_settings()->backing_style, std::nullopt);
  EXPECT_EQ(app.shell.events(), CHANGED);
}

TEST(HousekeepingListener, IsInstalledOnThePassAfterAccessArrives) {
  AppFixture app;
  app.shell.tap->granted = false;
  housekeeping_pass(app.state, app.shell);
  EXPECT_FALSE(app.state->listening);
  app.shell.tap->granted = true;
  housekeeping_pass(app.state, app.shell);
  EXPECT_TRUE(app.state->listening);
  housekeeping_pass(app.state, app.shell);
  EXPECT_EQ(app.shell.tap->taps_created(), 1);
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"keyboard listener installed"});
}

}  // namespace
}  // namespace velloran
