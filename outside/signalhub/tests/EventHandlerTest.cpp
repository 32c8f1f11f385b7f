/*
 * Checks that a name signalled through one EventHandler comes out as EventSignaled on another that
 * has added the name and is monitoring, and that an empty name raises an ErrorRecord. The writer
 * neither adds names nor monitors. Delivery needs the event loop, so each count is read after a
 * QSignalSpy wait.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EventHandler.h"
#include "automation/ErrorRecord.h"

using ZELSignalhub::EventHandler;

// Signals from one sender arrive in the order sent, so a registered name signalled last
// shows that the ones before it were passed over.
TEST(EventHandler, OnlyRegisteredNamesWhileMonitoringReachTheListener) {
  EventHandler host, writer;
  QSignalSpy spy(&host, &EventHandler::EventSignaled);
  host.AddEvent("ZELFramewickShutter");
  host.AddEvent("ZELFramewickCommand");
  host.MonitorEvents(true);
  EXPECT_TRUE(host.Monitoring());

  writer.SignalEvent("zelframewickshutter");  // another name: case counts
  writer.SignalEvent("Unrelated");
  writer.SignalEvent("ZELFramewickShutter");
  ASSERT_TRUE(spy.wait(10000));
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), "ZELFramewickShutter");

  // Monitoring stays on, so a missing second Shutter signal is due to the removal alone; the
  // Command name, still registered, ends the wait.
  host.RemoveEvent("ZELFramewickShutter");
  writer.SignalEvent("ZELFramewickShutter");
  writer.SignalEvent("ZELFramewickCommand");
  ASSERT_TRUE(spy.wait(10000));
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy.at(1).at(0).toString(), "ZELFramewickCommand");

  host.MonitorEvents(false);
  EventHandler other;
  QSignalSpy otherSpy(&other, &EventHandler::EventSignaled);
  other.AddEvent("ZELFramewickCommand");
  other.MonitorEvents(true);
  // The host still has this name registered, so its count can stay at 2 only because its
  // monitoring is off.
  writer.SignalEvent("ZELFramewickCommand");
  ASSERT_TRUE(otherSpy.wait(10000));
  EXPECT_EQ(spy.size(), 2);
}

TEST(EventHandler, EmptyNameIsAnError) {
  EventHandler h;
  try {
    h.SignalEvent("");
    ADD_FAILURE();
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.source(), "EventHandler.SignalEvent");
  }
  EXPECT_THROW(h.AddEvent(""), zel::ErrorRecord);
}
