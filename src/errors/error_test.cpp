/*
 * Pins down the exact message texts and the chain behaviour of the error values. The cases build
 * errors through the factory functions, then check the composed text, the kind and what can still
 * be reached through the inner errors. Sentinels come from the credentials, api and prompt
 * headers, so changing one of those texts fails here too.
 */
#include "errors/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "api/device_errors.hpp"
#include "credentials/errors.hpp"
#include "prompt/errors.hpp"

namespace sorvo::errors {
namespace {

TEST(Errors, WrappedMessageIsTheFormatResultAndKeepsTheInner) {
  const Error inner = message("toml: expected value");
  const Error outer = wrap("load config /x/config.toml: ", inner);
  EXPECT_EQ(outer.message(), "load config /x/config.toml: toml: expected value");
  EXPECT_EQ(outer.kind(), Kind::Wrapped);
  // ASSERT stops the test at a null inner error, which the next line would dereference.
  ASSERT_NE(outer.inner(), nullptr);
  EXPECT_TRUE(outer.inner()->sameAs(inner));
}

TEST(Errors, SentinelFoundThroughAnyDepthByIdentityOnly) {
  // Three links: "outer: " around "inner: " around the sentinel, so is() succeeds only at the
  // third.
  const Error twice = wrap("outer: ", wrap("inner: ", credentials::ErrNotLoggedIn));
  EXPECT_TRUE(is(twice, credentials::ErrNotLoggedIn));
  EXPECT_EQ(twice.message(), "outer: inner: not logged in: run `sorvo auth login`");

  // Same text but a node of its own; a comparison by message would wrongly match it.
  const Error lookalike = sentinel("not logged in: run `sorvo auth login`");
  EXPECT_FALSE(is(twice, lookalike));
  EXPECT_FALSE(is(lookalike, credentials::ErrNotLoggedIn));
  EXPECT_FALSE(is(message("not logged in: run `sorvo auth login`"), credentials::ErrNotLoggedIn));
}

TEST(Errors, SentinelMessages) {
  EXPECT_EQ(credentials::ErrNotLoggedIn.message(), "not logged in: run `sorvo auth login`");
  EXPECT_EQ(api::ErrAuthorizationPending.message(), "authorization pending");
  EXPECT_EQ(api::ErrSlowDown.message(), "slow down");
  EXPECT_EQ(api::ErrDeviceCodeExpired.message(), "device code expired");
  EXPECT_EQ(prompt::ErrSelectionCancelled.message(), "selection cancelled");
}

TEST(Errors, UrlAndOsErrors) {
  const Error os = fromErrno(ECONNREFUSED, "dial tcp 127.0.0.1:1");
  EXPECT_EQ(os.message(), "dial tcp 127.0.0.1:1: connection refused");
  EXPECT_EQ(os.osErrno(), ECONNREFUSED);

  // The quotes inside the URL must come out escaped within the quoted form.
  const Error url = urlError("Get", "http://h/\"x\"", os);
  EXPECT_EQ(url.message(), "Get \"http://h/\\\"x\\\"\": dial tcp 127.0.0.1:1: connection refused");
  EXPECT_NE(find(url, Kind::Url), nullptr);
  // The errno is read from the inner link, since the URL error itself carries 0.
  const Error* osInChain = find(url, Kind::Os);
  ASSERT_NE(osInChain, nullptr);
  EXPECT_EQ(osInChain->osErrno(), ECONNREFUSED);
  EXPECT_EQ(find(message("x"), Kind::Os), nullptr);
}

}  // namespace
}  // namespace sorvo::errors
