/*
 * Checks how ProgressMeter adds up finished files and how often it passes the figures on. A fake
 * clock moves time by exact steps, so the tenth-of-a-second limit is tested without real waiting.
 * In JobProgress the figures stand as bytes done, bytes in all, files done, files in all.
 */
#include "core/progress_meter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fakes.h"

namespace quarn {
namespace {

struct Reports {
    std::vector<JobProgress> seen;
    ProgressMeter::Report sink() {
        // The callback keeps a pointer to this object, so a Reports has to outlive the meter it
        // feeds.
        return [this](const JobProgress& figures) { seen.push_back(figures); };
    }
};

TEST(ProgressMeter, ReportsAtMostTenTimesASecondAndAlwaysItsLastFigures) {
    test::FakeClock clock;
    Reports reports;
    ProgressMeter meter(clock, 1000, 10, reports.sink());
    // Files done within the same tenth of a second make no report of their own.
    meter.add_file(100);
    clock.advance(0.05);
    meter.add_file(100);
    EXPECT_TRUE(reports.seen.empty());
    // This completes a tenth of a second since the start, so the next file brings the first
    // report, with the two silent files included: 300 bytes in 3 files.
    clock.advance(0.05);
    meter.add_file(100);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen.back(), (JobProgress{300, 1000, 3, 10}));
    // 0.099 s after the last report is still too soon; the further 0.2 s below makes the next one
    // due.
    clock.advance(0.099);
    meter.add_file(100);
    EXPECT_EQ(reports.seen.size(), 1u);
    clock.advance(0.2);
    meter.add_file(100);
    EXPECT_EQ(reports.seen.back(), (JobProgress{500, 1000, 5, 10}));
    // The end is reported however soon it follows.
    meter.add_file(500);
    meter.finish();
    ASSERT_EQ(reports.seen.size(), 3u);
    EXPECT_EQ(reports.seen.back(), (JobProgress{1000, 1000, 6, 10}));
}

TEST(ProgressMeter, ATreeThatGrewNeverShowsMoreThanItsWholeAndARestartCountsFromNothing) {
    test::FakeClock clock;
    Reports reports;
    ProgressMeter meter(clock, 100, 1, reports.sink());
    meter.add_file(80);
    meter.add_file(80);
    // 160 bytes in 2 files pass the announced 100 in 1, so the totals rise to match.
    EXPECT_EQ(meter.figures(), (JobProgress{160, 160, 2, 2}));
    meter.restart();
    meter.add_file(10);
    meter.finish();
    // A restart clears what is done but keeps the raised totals, hence 10 of 160 and 1 of 2.
    EXPECT_EQ(reports.seen.back(), (JobProgress{10, 160, 1, 2}));
}

TEST(ProgressMeter, FilesFromManyThreadsAreAllCountedAndAFailingReportChangesNothing) {
    test::FakeClock clock;
    // An exception that left add_file on a worker thread would end the whole program, so the meter
    // has to swallow it.
    ProgressMeter meter(clock, 0, 0, [](const JobProgress&) { throw std::runtime_error("the page is gone"); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) meter.add_file(3);
        });
    }
    clock.advance(1);
    for (auto& thread : threads) thread.join();
    meter.finish();
    // 4 threads times 1000 files of 3 bytes; the totals began at zero and grew along.
    EXPECT_EQ(meter.figures(), (JobProgress{12000, 12000, 4000, 4000}));
}

}  // namespace
}  // namespace quarn
