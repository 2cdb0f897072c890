/*
 * Holds each backend from the factory list to one set of rules, then checks Redis address parsing,
 * password handling and tickets. The shared cases work through two handles made by one backend, so
 * what A writes must be seen through B. Time is an argument: Now() reads the backend's clock,
 * Advance() moves it, and lifetimes are written in terms of Life(), so a backend can choose its
 * own. The Redis and ticket tests stand apart from that fixture and pass fixed times.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <vellumbra/net/directory/redis_room_directory.hpp>
#include <vellumbra/net/directory/room_directory.hpp>
#include <vellumbra/net/directory/room_ticket.hpp>

#include "net/directory_backends.hpp"
#include "support/redis_process.hpp"

namespace vellumbra::net {
namespace {

// Every directory must behave the same; each case runs on each backend.
class RoomDirectoryTest : public ::testing::TestWithParam<DirectoryBackendFactory> {
protected:
    void SetUp() override {
        // Create gives null where the backend cannot run. The skip returns from SetUp with A and B
        // still null, and GoogleTest then leaves out the test body, so the cases need not check
        // the handles.
        _backend = GetParam().Create();
        if (!_backend) {
            GTEST_SKIP() << GetParam().SkipReason();
        }
        A = _backend->Handle();
        B = _backend->Handle();
    }

    std::int64_t Now() const { return _backend->NowMs(); }
    void Advance(std::int64_t ms) { _backend->Advance(ms); }
    std::int64_t Life() const { return _backend->LifetimeMs(); }

    std::unique_ptr<DirectoryBackend> _backend;
    std::unique_ptr<RoomDirectory> A;
    std::unique_ptr<RoomDirectory> B;
};

TEST_P(RoomDirectoryTest, OneOwnerPerRoomNameUntilReleasedOrExpired) {
    // ClaimRoom answers with whoever holds the name after the call, so a claimant has won only
    // when it gets its own address back. Losing is a successful result with another address, not
    // an error.
    ASSERT_EQ(A->ClaimRoom("Lab", "a:1", Life(), Now()).Value(), "a:1");
    // The second claimant learns who holds it; its claim changes nothing.
    EXPECT_EQ(B->ClaimRoom("Lab", "b:1", Life(), Now()).Value(), "a:1");
    EXPECT_EQ(B->OwnerOf("Lab", Now()).Value(), std::optional<std::string>("a:1"));
    // Releasing someone else's claim leaves it.
    ASSERT_TRUE(B->ReleaseRoom("Lab", "b:1", Now()));
    EXPECT_EQ(B->OwnerOf("Lab", Now()).Value(), std::optional<std::string>("a:1"));
    // B's release above also returned success although it removed nothing, so the result does not
    // tell a caller whether it held the claim. This release names the real owner and frees the
    // room.
    ASSERT_TRUE(A->ReleaseRoom("Lab", "a:1", Now()));
    EXPECT_EQ(B->ClaimRoom("Lab", "b:1", Life(), Now()).Value(), "b:1");
    // Nobody refreshes: the claim lapses and the name is free again.
    Advance(Life() * 2);
    EXPECT_EQ(A->OwnerOf("Lab", Now()).Value(), std::nullopt);
    EXPECT_EQ(A->ClaimRoom("Lab", "a:1", Life(), Now()).Value(), "a:1");
}

// With a lifetime of 1000 ms, claims start at 0 and refreshes come at about 500, 1000, 1500 and
// 2000. At 500 b:1 still holds "taken", so it is reported lost; by 1000 that claim has run out and
// the refresh takes it, so later lists are empty. "kept" outlives its first lifetime only through
// the refreshes, and "lapsed" is first claimed by one.
TEST_P(RoomDirectoryTest, RefreshKeepsClaimsAliveReclaimsLapsedOnesAndReportsLostOnes) {
    ASSERT_EQ(A->ClaimRoom("kept", "a:1", Life(), Now()).Value(), "a:1");
    ASSERT_EQ(B->ClaimRoom("taken", "b:1", Life(), Now()).Value(), "b:1");
    for (int i = 0; i < 4; ++i) {
        Advance(Life() / 2);
        auto lost = A->RefreshClaims("a:1", {"kept", "taken", "lapsed"}, Life(), Now());
        ASSERT_TRUE(lost) << lost.ErrorMessage();
        // b:1 never refreshes "taken"; after it lapses a:1 takes it.
        std::vector<std::string> expected;
        if (i == 0) {
            expected = {"taken"};
        }
        EXPECT_EQ(lost.Value(), expected) << "refresh " << i;
    }
    EXPECT_EQ(B->OwnerOf("kept", Now()).Value(), std::optional<std::string>("a:1"));
    EXPECT_EQ(B->OwnerOf("lapsed", Now()).Value(), std::optional<std::string>("a:1"));
}

TEST_P(RoomDirectoryTest, ServersAndTheirListingsDropOutWhenNotRefreshed) {
    ServerRecord a{"a:1", 10, 100};
    ServerRecord b{"b:1", 0, 50};
    std::vector<RoomListing> rooms{{"Lab", 2, 64, true, true}, {"Yard", 1, 8, false, true}};
    ASSERT_TRUE(A->Register(a, Life(), Now()));
    ASSERT_TRUE(B->Register(b, Life(), Now()));
    ASSERT_TRUE(A->PublishListings("a:1", rooms, true, Life(), Now()));
    ASSERT_TRUE(B->PublishListings("b:1", {}, true, Life(), Now()));
    EXPECT_EQ(B->Servers(Now()).Value(), (std::vector<ServerRecord>{a, b}));
    EXPECT_EQ(B->Listings(Now()).Value(), (ClusterListings{{"a:1", rooms}, {"b:1", {}}}));

    Advance(Life() / 2);
    ASSERT_TRUE(B->Register(b, Life(), Now()));
    // The false flag marks the list as unchanged, yet the call must still renew its lifetime: the
    // listing published at the start would have lapsed before the check below.
    ASSERT_TRUE(B->PublishListings("b:1", {}, false, Life(), Now()));
    // Taking a lifetime of 1000, the clock now stands at 1250. The records of a:1 date from 0 and
    // are 250 past their end, while those of b:1 date from 500 and are 750 old, so only b:1
    // remains.
    Advance(Life() / 2 + Life() / 4);
    EXPECT_EQ(B->Servers(Now()).Value(), (std::vector<ServerRecord>{b}));
    EXPECT_EQ(B->Listings(Now()).Value(), (ClusterListings{{"b:1", {}}}));
    ASSERT_TRUE(B->Unregister("b:1", Now()));
    EXPECT_TRUE(A->Servers(Now()).Value().empty());
}

TEST_P(RoomDirectoryTest, ChangeNoticesReachTheOtherHandlesOnce) {
    ASSERT_FALSE(B->TakeChangeNotice(Now()).Value());
    ASSERT_TRUE(A->PublishListings("a:1", {{"Lab", 1, 64, true, true}}, true, Life(), Now()));
    // A refresh that changed nothing tells nobody.
    ASSERT_TRUE(A->PublishListings("a:1", {{"Lab", 1, 64, true, true}}, false, Life(), Now()));
    // The wait must consume the notice, because the next check expects B to have none left. Two
    // publishes were made but only the first was flagged as a change, so a single notice is right.
    EXPECT_TRUE(_backend->WaitForNotice(*B));
    EXPECT_FALSE(B->TakeChangeNotice(Now()).Value());
    EXPECT_FALSE(A->TakeChangeNotice(Now()).Value());
}

TEST_P(RoomDirectoryTest, AnUnreachableDirectoryFailsEveryCallWithACause) {
    if (!_backend->SetReachable(false)) {
        GTEST_SKIP() << "this backend cannot be taken away";
    }
    std::vector<std::function<std::string()>> calls{
        [&] {
            return A->Register({"a:1", 0, 1}, Life(), Now()).ErrorMessage();
        },
        [&] { return A->ClaimRoom("Lab", "a:1", Life(), Now()).ErrorMessage(); },
        [&] { return A->RefreshClaims("a:1", {"Lab"}, Life(), Now()).ErrorMessage(); },
        [&] { return A->OwnerOf("Lab", Now()).ErrorMessage(); },
        [&] { return A->Listings(Now()).ErrorMessage(); },
        [&] { return A->TakeChangeNotice(Now()).ErrorMessage(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_NE(calls[i](), "") << "call " << i;
    }
    // The same handle must work again once the backend is back; nothing recreates A.
    ASSERT_TRUE(_backend->SetReachable(true));
    EXPECT_TRUE(A->ClaimRoom("Lab", "a:1", Life(), Now()));
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomDirectoryTest, ::testing::ValuesIn(DirectoryBackends()),
                         [](const auto& info) { return info.param.Name; });

// ---- Redis ----

TEST(RedisUrlTest, ReadsHostPortAndDatabaseAndRefusesPasswordsAndJunk) {
    struct Case {
        std::string Url;
        std::string Host;
        std::uint16_t Port;
        std::uint32_t Database;
        std::string Error;
    };
    // Port and database are optional: with neither given, the result is 6379 and 0. Ports 0 and
    // 99999 are both refused, the second being above the 16-bit limit of 65535.
    const Case cases[] = {
        {"redis://127.0.0.1:6380", "127.0.0.1", 6380, 0, ""},
        {"redis://db.example:7000/3", "db.example", 7000, 3, ""},
        {"redis://localhost", "localhost", 6379, 0, ""},
        {"http://127.0.0.1:6379", "", 0, 0, "is not a redis://HOST:PORT[/DB] address"},
        {"redis://:hunter2@127.0.0.1:6379", "", 0, 0, "must not hold a password"},
        {"redis://127.0.0.1:0", "", 0, 0, "'0' is not a port"},
        {"redis://127.0.0.1:99999", "", 0, 0, "'99999' is not a port"},
        {"redis://127.0.0.1:6379/x", "", 0, 0, "'x' is not a database number"},
        {"redis://:6379", "", 0, 0, "names no host"},
    };
    for (const Case& c : cases) {
        auto parsed = ParseRedisUrl(c.Url);
        if (c.Error.empty()) {
            ASSERT_TRUE(parsed) << c.Url << ": " << parsed.ErrorMessage();
            EXPECT_EQ(parsed->Host, c.Host) << c.Url;
            EXPECT_EQ(parsed->Port, c.Port) << c.Url;
            EXPECT_EQ(parsed->Database, c.Database) << c.Url;
        } else {
            ASSERT_FALSE(parsed) << c.Url;
            EXPECT_THAT(parsed.ErrorMessage(), ::testing::HasSubstr(c.Error)) << c.Url;
        }
    }
}

TEST(RedisDirectoryTest, APasswordIsSentButNeverShown) {
    const std::string password = "s3cret-cluster-pass";
    vellumbra::testing::RedisProcess redis(password);
    if (!redis.Start()) {
        GTEST_SKIP() << "skipped: " << redis.Error();
    }
    RedisDirectorySettings settings;
    settings.Address = ParseRedisUrl(redis.Url() + "/2").Value();
    settings.Password = "wrong";
    // Creating the directory reports nothing here; a bad password comes to light as the error of
    // the first call.
    auto refused = CreateRedisRoomDirectory(settings)->OwnerOf("Lab", 0);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.ErrorMessage(), ::testing::HasSubstr("refused the password"));
    // The check is a plain substring search, so rewording the message to use the tried word in
    // another sense would fail it.
    EXPECT_THAT(refused.ErrorMessage(), ::testing::Not(::testing::HasSubstr("wrong")));
    settings.Password = password;
    auto directory = CreateRedisRoomDirectory(settings);
    ASSERT_EQ(directory->ClaimRoom("Lab", "a:1", 1000, 0).Value(), "a:1");
    // Database 2 is its own namespace: the same name is free in database 0.
    settings.Address.Database = 0;
    EXPECT_EQ(CreateRedisRoomDirectory(settings)->OwnerOf("Lab", 0).Value(), std::nullopt);
}

// ---- Tickets ----

struct TicketCase {
    const char* Name;
    TicketGrant Asked;
    // Milliseconds after issue that the ticket is presented.
    std::int64_t AfterMs;
    // Signed with another secret.
    bool ForeignSecret;
    // Compared in full with what Redeem returns; empty means the ticket is accepted.
    std::string Refusal;

    friend void PrintTo(const TicketCase& c, std::ostream* out) { *out << c.Name; }
};

// The baseline that each ticket is issued for. The third field tells a create from a join, and a
// mismatch there is refused with the same text as a wrong room.
const TicketGrant GRANT{"Lab", "Ann_012", false, "10.0.0.2:7350"};

class TicketTest : public ::testing::TestWithParam<TicketCase> {};

TEST_P(TicketTest, RedeemChecksEveryBinding) {
    const TicketCase& c = GetParam();
    // Issuer and redeemer are separate books, so the redeemer has to judge the ticket from its
    // bytes, its own secret and the arguments.
    TicketBook issuer(c.ForeignSecret ? "another secret" : "cluster secret");
    TicketBook redeemer("cluster secret");
    const std::int64_t issuedAt = 1'800'000'000'000;
    Bytes ticket = issuer.Issue(GRANT, issuedAt);
    EXPECT_EQ(redeemer.Redeem(ticket, c.Asked, issuedAt + c.AfterMs), c.Refusal);
}

// Fresh and Stale pin the edge of the lifetime: 9,999 ms after issue is accepted and 10,000 ms is
// refused. Each case for another room, nickname or server changes one field of GRANT and keeps
// AfterMs at 0, so age cannot be the cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, TicketTest,
    ::testing::Values(TicketCase{"Fresh", GRANT, 9'999, false, ""},
                      TicketCase{"Stale", GRANT, 10'000, false, "The ticket is stale."},
                      TicketCase{"BadSignature", GRANT, 0, true,
                                 "The ticket's signature does not match this cluster's secret."},
                      TicketCase{"OtherRoom",
                                 {"Yard", "Ann_012", false, "10.0.0.2:7350"},
                                 0,
                                 false,
                                 "The ticket is for another room."},
                      TicketCase{"CreateInsteadOfJoin",
                                 {"Lab", "Ann_012", true, "10.0.0.2:7350"},
                                 0,
                                 false,
                                 "The ticket is for another room."},
                      TicketCase{"OtherNickname",
                                 {"Lab", "Bob_012", false, "10.0.0.2:7350"},
                                 0,
                                 false,
                                 "The ticket is for another nickname."},
                      TicketCase{"OtherServer",
                                 {"Lab", "Ann_012", false, "10.0.0.3:7350"},
                                 0,
                                 false,
                                 "The ticket is for another server."}),
    [](const auto& info) { return info.param.Name; });

TEST(TicketBookTest, ATicketIsSpentOnceAndTamperedOrCutTicketsAreRefused) {
    TicketBook book("cluster secret");
    const std::int64_t now = 1'800'000'000'000;
    Bytes ticket = book.Issue(GRANT, now);
    EXPECT_EQ(book.Redeem(ticket, GRANT, now + 1), "");
    EXPECT_EQ(book.Redeem(ticket, GRANT, now + 2), "The ticket was already used.");
    // A refused ticket is not spent: the same bearer may present it again.
    Bytes second = book.Issue(GRANT, now);
    EXPECT_NE(book.Redeem(second, {"Yard", "Ann_012", false, GRANT.Server}, now), "");
    EXPECT_EQ(book.Redeem(second, GRANT, now), "");

    Bytes tampered = book.Issue(GRANT, now);
    tampered[30] ^= 1;
    EXPECT_EQ(book.Redeem(tampered, GRANT, now),
              "The ticket's signature does not match this cluster's secret.");
    // The cuts need a ticket of at least 32 bytes, or the end iterator would run past it. Only a
    // refusal is required here, whatever its text.
    for (std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{32}}) {
        Bytes cut(ticket.begin(), ticket.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_NE(book.Redeem(cut, GRANT, now), "") << size << " bytes";
    }
    EXPECT_EQ(book.Redeem(Bytes(MAX_TICKET_BYTES + 1, 7), GRANT, now), "The ticket is malformed.");
}

}  // namespace
}  // namespace vellumbra::net
