#pragma once

// The realtime room service as features see it: the device's RoomService
// (connection, lobby, rooms, peers, properties, events, scene loading with
// held messages), networked objects with remote calls, ownership and state
// streams, poses relative to the room's reference object, and the wire value
// types.

#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/protocol.hpp>
#include <vellumbra/net/value.hpp>
#include <vellumbra/room/network_pose.hpp>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/room/stream.hpp>
