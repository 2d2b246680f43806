#include "Platform/ml/torch/SnakeActivation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using platform::SnakeActivation;

namespace {

// What the module computed with libtorch's operators before.
at::Tensor libtorchSnake(const at::Tensor& x, const at::Tensor& scale, const at::Tensor& shift) {
    const at::Tensor u = at::addcmul(shift, x, scale);
    const at::Tensor s = at::sin(u);
    return at::addcmul(u, s, s).to(at::kBFloat16);
}

// A signal [1, C, T] laid out time-major, as the vocoder's blocks hold it.
at::Tensor timeMajor(std::int64_t channels, std::int64_t frames) {
    return torch::randn({1, frames, channels}).transpose(1, 2);
}

std::uint16_t bitsOf(const at::BFloat16& value) {
    std::uint16_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Each value is libtorch's or the next bf16 value beside it (the sums and the sine round
// differently in the last float bits, which moves a value lying on a rounding boundary); a NaN
// where libtorch gives one. Returns how many values differ.
std::int64_t expectWithinOneStep(const at::Tensor& actual, const at::Tensor& expected) {
    EXPECT_EQ(actual.scalar_type(), at::kBFloat16);
    EXPECT_EQ(actual.sizes(), expected.sizes());
    const at::Tensor a = actual.contiguous(), e = expected.contiguous();
    const auto* got = a.data_ptr<at::BFloat16>();
    const auto* want = e.data_ptr<at::BFloat16>();
    std::int64_t differing = 0;
    for (std::int64_t i = 0; i < a.numel(); ++i) {
        if (std::isnan(static_cast<float>(want[i]))) {
            EXPECT_TRUE(std::isnan(static_cast<float>(got[i]))) << "value " << i;
            continue;
        }
        const int step = std::abs(static_cast<int>(bitsOf(got[i])) - static_cast<int>(bitsOf(want[i])));
        if (step != 0) ++differing;
        EXPECT_LE(step, 1) << "value " << i << ": " << static_cast<float>(got[i]) << " against "
                           << static_cast<float>(want[i]);
    }
    return differing;
}

TEST(SnakeActivationTest, TimeMajorSignalsGiveLibtorchsValuesToOneBFloat16Step) {
    struct Case {
        const char* name;
        std::int64_t channels, frames;
    };
    const Case cases[] = {
        {"a vocoder stage", 128, 3001},
        {"channels beyond whole vectors", 21, 77},
        {"one frame", 256, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        torch::manual_seed(11);
        const at::Tensor x = timeMajor(c.channels, c.frames);
        const at::Tensor scale = torch::rand({1, c.channels, 1}) * 6.0 - 3.0;
        const at::Tensor shift = torch::randn({1, c.channels, 1});
        const at::Tensor y = SnakeActivation::snakeBf16(x, scale, shift);
        EXPECT_EQ(y.strides(), x.strides());  // laid out time-major, as the convolution takes it
        const std::int64_t differing = expectWithinOneStep(y, libtorchSnake(x, scale, shift));
        EXPECT_LE(differing, x.numel() / 100);
    }
}

// Values the sine's polynomial does not serve: large ones, infinities and NaN, in a vector of
// otherwise ordinary ones.
TEST(SnakeActivationTest, LargeInfiniteAndNaNValuesAreLibtorchs) {
    torch::manual_seed(5);
    at::Tensor x = timeMajor(32, 4);
    x[0][3][1] = 1.0e5f;
    x[0][4][1] = -3.0e6f;
    x[0][5][2] = std::numeric_limits<float>::infinity();
    x[0][6][2] = std::numeric_limits<float>::quiet_NaN();
    const at::Tensor scale = torch::ones({1, 32, 1}), shift = torch::zeros({1, 32, 1});
    const at::Tensor y = SnakeActivation::snakeBf16(x, scale, shift);
    expectWithinOneStep(y, libtorchSnake(x, scale, shift));
    EXPECT_TRUE(std::isnan(y[0][5][2].item<float>()));  // sin(∞) is NaN
    EXPECT_TRUE(std::isnan(y[0][6][2].item<float>()));
}

// A signal laid out channel by channel, of another type, or with factors that are not one per
// channel, runs as libtorch's operators.
TEST(SnakeActivationTest, OtherLayoutsTypesAndFactorShapesRunAsLibtorchsOperators) {
    torch::manual_seed(3);
    const at::Tensor scale = torch::randn({1, 16, 1}), shift = torch::randn({1, 16, 1});
    const at::Tensor channelMajor = torch::randn({1, 16, 50});
    const at::Tensor y = SnakeActivation::snakeBf16(channelMajor, scale, shift);
    EXPECT_TRUE(at::equal(y, libtorchSnake(channelMajor, scale, shift)));
    const at::Tensor doubles = timeMajor(16, 50).to(at::kDouble);
    EXPECT_TRUE(at::equal(SnakeActivation::snakeBf16(doubles, scale, shift), libtorchSnake(doubles, scale, shift)));
    // Factors of another shape broadcast as libtorch broadcasts them: [16] along the time of a
    // signal of 16 channels and 16 frames, not one per channel.
    const at::Tensor signal = timeMajor(16, 16), alongTime = torch::randn({16}), shiftAlongTime = torch::randn({16});
    EXPECT_TRUE(at::equal(SnakeActivation::snakeBf16(signal, alongTime, shiftAlongTime),
                          libtorchSnake(signal, alongTime, shiftAlongTime)));
}

}  // namespace
