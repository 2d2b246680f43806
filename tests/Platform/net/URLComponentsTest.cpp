#include "Platform/net/URLComponents.h"

#include <gtest/gtest.h>

namespace {

using platform::URLComponents;

TEST(URLComponentsTest, ParsesAbsoluteURLsWithAHost) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        std::optional<int> port;
    };
    for (const Case& c : {Case{"http://proxy.example:3128", true, "proxy.example", 3128},
                          Case{"http://user:secret@proxy.example:8080/path", true, "proxy.example", 8080},
                          Case{"https://huggingface.co", true, "huggingface.co", std::nullopt},
                          Case{"http://[::1]:8080", true, "[::1]", 8080},
                          Case{"proxy.example:3128", false, "", std::nullopt},
                          Case{"http://:80", false, "", std::nullopt},
                          Case{"not a url", false, "", std::nullopt},
                          Case{"", false, "", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        const auto components = URLComponents::parse(c.text);
        ASSERT_EQ(components.has_value(), c.valid);
        if (!components) continue;
        EXPECT_EQ(components->host, c.host);
        EXPECT_EQ(components->port, c.port);
    }
}

TEST(URLComponentsTest, PercentEncodesEachPathSegment) {
    struct Case {
        const char* path;
        const char* encoded;
    };
    for (const Case& c : {Case{"Encoder.mlmodelc/weights/weight.bin", "Encoder.mlmodelc/weights/weight.bin"},
                          Case{"a b/c#d?e", "a%20b/c%23d%3Fe"}, Case{"100%", "100%25"},
                          Case{"ü.json", "%C3%BC.json"}, Case{"x~y-z_", "x~y-z_"}}) {
        EXPECT_EQ(URLComponents::percentEncodePath(c.path), c.encoded) << c.path;
    }
}

}  // namespace
