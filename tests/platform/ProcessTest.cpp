/*
 * Checks the process-watch functions against three kinds of id: a forked child that blocks on a
 * pipe until the parent closes its write end, the test's own process, and ids that name no live
 * process. Each test closes every watch it opens. noProcessWatch is expected both as the failure
 * result and as an argument that processRunning and closeProcessWatch accept without harm.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"

namespace {

using namespace mp::platform;

TEST(Process, ChildIsRunningUntilItExits) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waits until the parent closes its end, then exits.
        close(pipeEnds[1]);
        char byte;
        // The loop ends only when read returns 0 or an error, which happens once every write end
        // is closed. The child closes its own copy first, so the parent's close is what releases
        // it.
        while (read(pipeEnds[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(pipeEnds[0]);

    ProcessWatch watch = watchProcess(uint32_t(child));
    ASSERT_NE(watch, noProcessWatch);
    EXPECT_TRUE(processRunning(watch));

    close(pipeEnds[1]);
    int status = 0;
    // Reaping the child makes its exit certain before processRunning is asked again, so the false
    // result does not depend on timing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(processRunning(watch));
    closeProcessWatch(watch);
}

TEST(Process, OwnProcessRuns) {
    ProcessWatch watch = watchProcess(currentProcessId());
    ASSERT_NE(watch, noProcessWatch);
    EXPECT_TRUE(processRunning(watch));
    closeProcessWatch(watch);
    EXPECT_EQ(currentProcessId(), uint32_t(getpid()));
}

TEST(Process, IdsWithoutProcessCannotBeWatched) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);

    // A reaped child's id (barring reuse), ids beyond the system's range, and the special ids.
    const uint32_t ids[] = {uint32_t(child), 0, 0x7FFFFFFEu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t id : ids)
        EXPECT_EQ(watchProcess(id), noProcessWatch) << id;
    EXPECT_FALSE(processRunning(noProcessWatch));
    closeProcessWatch(noProcessWatch);
}

}  // namespace
