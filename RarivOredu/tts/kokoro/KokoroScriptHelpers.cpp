/*
 * Holds, in one raw string, the TorchScript helper methods that the generated Kokoro forward calls
 * on `self`. They cover convolutions with an optional bf16 path, AdaIN variants, residual and
 * Snake blocks, a polyphase form of transposed convolution, a bidirectional LSTM, the ALBERT text
 * model, duration alignment and the harmonic sine source. Most helpers take their weights as one
 * flat list `p` and read it at fixed offsets, so the caller must build each list in the same
 * order. `adain` reads p[o] to p[o+3], `adain_resblk` moves its later offsets by two when it
 * upsamples, and `snake_resblock` reads fourteen entries per dilation. A weight of four axes is
 * taken as already prepared for bf16; one of three axes is converted at each call.
 */
#include "RarivOredu/tts/kokoro/KokoroScriptHelpers.h"

namespace rarivoredu {

// In `alignment`, durations [2, 3] with budget 6 give the rows [1,1,0,0,0,0] and [0,0,1,1,1,0];
// frames past the total stay zero. In `polyphase_weight`, rate 2 with padding 1 gives q = 1, three
// taps and left = 2 − 1 = 1. A kernel of 4 is then padded by 1 on each side to 6 and viewed as 3
// taps × 2 phases. `upsample_polyphase` returns T × rate samples, plus one more in front when
// `reflect` is set.
const char* const kokoroScriptHelpers = R"TS(
# A 1-D convolution, in bf16 when `bf16` says so (the input, weights and bias rounded to bf16, the
# result back in float32), as it is given otherwise. The type 15 is bfloat16 (c10::ScalarType),
# which the script's `torch` does not name. A weight of four axes was made by the module's bf16
# preparation: bf16 [C', C, 1, K], channels last, as is then the result (time-major).
def conv(self, x: Tensor, w: Tensor, b: Optional[Tensor], stride: int, padding: int, dilation: int,
         bf16: bool) -> Tensor:
    if bf16:
        low: Optional[Tensor] = None
        if b is not None:
            low = b.to(15)
        if w.dim() == 4:
            y = torch.conv2d(x.unsqueeze(2).to(15), w, low, [1, stride], [0, padding], [1, dilation])
            return y.squeeze(2).float()
        return torch.conv1d(x.to(15), w.to(15), low, [stride], [padding], [dilation]).float()
    return torch.conv1d(x, w, b, [stride], [padding], [dilation])

def adain(self, x: Tensor, s: Tensor, p: List[Tensor], o: int) -> Tensor:
    h = torch.linear(s, p[o], p[o + 1]).unsqueeze(2)
    c = x.size(1)
    xn = torch.instance_norm(x, p[o + 2], p[o + 3], None, None, True, 0.1, 1e-5, False)
    return (1.0 + h[:, :c]) * xn + h[:, c:]

# AdaIN as one instance norm whose scale and shift carry the style's: two passes over the signal
# fewer than adain. It rounds differently in the last place, so the prosody predictor, whose pitch
# the sine source integrates over the utterance, keeps adain.
def adain_affine(self, x: Tensor, s: Tensor, p: List[Tensor], o: int) -> Tensor:
    h = torch.linear(s, p[o], p[o + 1]).view(-1)
    c = x.size(1)
    g = 1.0 + h[:c]
    return torch.instance_norm(x, p[o + 2] * g, p[o + 3] * g + h[c:], None, None, True, 0.1, 1e-5, False)

# The depthwise transposed convolution (kernel 3, stride 2, padding 1, output padding 1) of the
# upsampling blocks, element-wise: libtorch runs that convolution one channel at a time. Output
# 2t is w1 x[t] + b, output 2t + 1 is (w0 x[t + 1] + w2 x[t]) + b, summed in the convolution's
# order, so the result is the same to the bit (checked against libtorch 1.13's kernel).
def upsample_depthwise(self, x: Tensor, w: Tensor, b: Tensor) -> Tensor:
    k = w.view(1, -1, 3, 1)
    bias = b.view(1, -1, 1)
    even = x * k[:, :, 1] + bias
    odd = (torch.constant_pad_nd(x[:, :, 1:], [0, 1]) * k[:, :, 0] + x * k[:, :, 2]) + bias
    return torch.stack([even, odd], 3).flatten(2)

def adain_resblk(self, x: Tensor, s: Tensor, p: List[Tensor], upsample: bool, learned: bool, prosody: bool,
                 bf16: bool) -> Tensor:
    if prosody:
        r = self.adain(x, s, p, 0)
    else:
        r = self.adain_affine(x, s, p, 0)
    r = torch.leaky_relu(r, 0.2)
    o = 4
    if upsample:
        r = self.upsample_depthwise(r, p[o], p[o + 1])
        o = o + 2
    r = self.conv(r, p[o], p[o + 1], 1, 1, 1, bf16)
    if prosody:
        r = self.adain(r, s, p, o + 2)
    else:
        r = self.adain_affine(r, s, p, o + 2)
    r = torch.leaky_relu(r, 0.2)
    r = self.conv(r, p[o + 6], p[o + 7], 1, 1, 1, bf16)
    h = x
    if upsample:
        h = torch.upsample_nearest1d(h, None, [2.0])
    if learned:
        h = self.conv(h, p[o + 8], None, 1, 0, 1, bf16)
    return (r + h) * torch.rsqrt(torch.tensor(2.0))

# A signal [1, C, T] laid out time-major (its channels adjacent), as oneDNN's bf16 convolutions take
# and give it: laid out otherwise, each of them reorders its input and its output.
def time_major(self, x: Tensor) -> Tensor:
    if x.stride(1) == 1:
        return x
    return x.transpose(1, 2).contiguous().transpose(1, 2)

# AdaIN and Snake on a time-major signal before a bf16 convolution: a xn + sin(a xn)^2, the Snake's
# alpha a folded into the norm's scale and shift (the convolution's weight takes 1 / a, see
# snake_conv). The statistics are means of x and x^2, which libtorch reduces over time at a tenth
# of instance_norm's cost on this layout; the variance's rounding is far below bf16's. The
# runtime's snake_bf16 makes the bf16 result in one pass over the signal.
def adain_snake(self, x: Tensor, s: Tensor, p: List[Tensor], o: int, alpha: Tensor) -> Tensor:
    h = torch.linear(s, p[o], p[o + 1]).view(1, -1, 1)
    c = x.size(1)
    g = 1.0 + h[:, :c]
    mean = torch.mean(x, [2], True)
    var = torch.clamp_min(torch.mean(x * x, [2], True) - mean * mean, 0.0)
    scale = p[o + 2].view(1, -1, 1) * g * torch.rsqrt(var + 1e-5) * alpha
    shift = (p[o + 3].view(1, -1, 1) * g + h[:, c:]) * alpha - mean * scale
    return rarivoredu.snake_bf16(x, scale, shift)

# The convolution after adain_snake, in bf16 on the time-major signal, its weight divided by alpha
# over the input channels; the result is time-major bf16. A weight of four axes is that form
# already, made by the module's bf16 preparation, and laid out as the signal is (channels last),
# which the convolution would otherwise copy it into at every call.
def snake_conv(self, x: Tensor, w: Tensor, b: Tensor, alpha: Tensor, padding: int, dilation: int) -> Tensor:
    wl = w
    if w.dim() == 3:
        wl = (w / alpha).unsqueeze(2).to(15)
    y = torch.conv2d(x.unsqueeze(2).to(15), wl, b.to(15), [1, 1], [0, padding], [1, dilation])
    return y.squeeze(2)

# A float32 convolution of a time-major signal that keeps its layout: conv1d would first copy the
# signal into the channel-major one. Its weight [C', C, 1, K] is laid out channels last (2) where the
# module's bf16 preparation made it so; a weight [C', C, K] is taken as it is.
def conv_time_major(self, x: Tensor, w: Tensor, b: Tensor, padding: int) -> Tensor:
    wl = w
    if w.dim() == 3:
        wl = w.unsqueeze(2)
    return torch.conv2d(x.unsqueeze(2), wl, b, [1, 1], [0, padding], [1, 1]).squeeze(2)

# An upsampling stage's transposed convolution (weight [C, C', K], stride `rate`, padding p =
# (K - rate) / 2: T steps in, T × rate out) as a plain convolution over the input steps m - q ..
# m + q, q = (p + rate - 1) // rate, whose output channel c' × rate + f is output sample
# m × rate + f of channel c'; each of its taps is one of the weight's or zero. It runs in bf16,
# multi-threaded, where libtorch 1.13 runs a bf16 transposed convolution as a plain one and fails
# and a float32 one on a single BLAS thread.
def polyphase_weight(self, w: Tensor, rate: int, padding: int) -> Tensor:
    q = (padding + rate - 1) // rate
    taps = 2 * q + 1
    left = q * rate - padding
    wp = torch.constant_pad_nd(w, [left, taps * rate - w.size(2) - left])
    wp = wp.view(w.size(0), w.size(1), taps, rate).flip([2]).permute(1, 3, 0, 2)
    return wp.reshape(w.size(1) * rate, w.size(0), 1, taps).to(15).contiguous(memory_format=2)

def polyphase_bias(self, b: Tensor, rate: int) -> Tensor:
    return b.view(-1, 1).expand(b.size(0), rate).reshape(-1).to(15)

# upsample_polyphase's result is laid out time-major, as the bf16 resblocks that follow take it,
# with its first sample reflected in front of it where `reflect` says so (as reflection_pad1d by
# [1, 0], which would first lay the signal out channel by channel again). Its weight and bias are
# polyphase_weight's and polyphase_bias's where the module's bf16 preparation made them, and made
# here otherwise.
def upsample_polyphase(self, x: Tensor, w: Tensor, b: Tensor, rate: int, padding: int, reflect: bool) -> Tensor:
    wl = w
    if w.dim() == 3:
        wl = self.polyphase_weight(w, rate, padding)
    bl = b
    if b.size(0) != wl.size(0):
        bl = self.polyphase_bias(b, rate)
    q = (padding + rate - 1) // rate
    y = torch.conv2d(x.unsqueeze(2).to(15), wl, bl, [1, 1], [0, q], [1, 1]).squeeze(2)
    c = y.size(1) // rate
    t = y.size(2)
    front = 1 if reflect else 0
    out = torch.empty([1, front + t * rate, c])
    out[:, front:].view(1, t, rate, c).copy_(y.reshape(1, c, rate, t).permute(0, 3, 2, 1))
    if reflect:
        out[:, 0] = out[:, 2]
    return out.transpose(1, 2)

def snake_resblock(self, x: Tensor, s: Tensor, p: List[Tensor], dilations: List[int], bf16: bool) -> Tensor:
    if bf16:
        x = self.time_major(x)
        for j in range(len(dilations)):
            o = 14 * j
            d = dilations[j]
            k = p[o + 5].size(-1)
            xt = self.adain_snake(x, s, p, o, p[o + 4])
            xt = self.snake_conv(xt, p[o + 5], p[o + 6], p[o + 4], (k * d - d) // 2, d).float()
            xt = self.adain_snake(xt, s, p, o + 7, p[o + 11])
            # bf16 plus float32 is float32: the sum reads the bf16 result as it is.
            xt = self.snake_conv(xt, p[o + 12], p[o + 13], p[o + 11], (k - 1) // 2, 1)
            x = xt + x
        return x
    for j in range(len(dilations)):
        o = 14 * j
        d = dilations[j]
        k = p[o + 5].size(2)
        xt = self.adain_affine(x, s, p, o)
        # Snake: x + sin(a x)^2 / a, in four passes over the signal where the plain form takes five
        a1 = p[o + 4]
        t = torch.sin(a1 * xt)
        xt = torch.addcmul(xt, 1.0 / a1, t * t)
        xt = self.conv(xt, p[o + 5], p[o + 6], 1, (k * d - d) // 2, d, bf16)
        xt = self.adain_affine(xt, s, p, o + 7)
        a2 = p[o + 11]
        t = torch.sin(a2 * xt)
        xt = torch.addcmul(xt, 1.0 / a2, t * t)
        xt = self.conv(xt, p[o + 12], p[o + 13], 1, (k - 1) // 2, 1, bf16)
        x = xt + x
    return x

def bilstm(self, x: Tensor, p: List[Tensor]) -> Tensor:
    h = p[1].size(1)
    zeros = torch.zeros(2, x.size(0), h, dtype=x.dtype)
    out = torch.lstm(x, [zeros, zeros], p, True, 1, 0.0, False, True, True)
    return out[0]

def layer_norm_channels(self, x: Tensor, w: Tensor, b: Tensor, eps: float) -> Tensor:
    y = x.transpose(1, -1)
    y = torch.layer_norm(y, [y.size(-1)], w, b, eps)
    return y.transpose(1, -1)

def ada_layer_norm(self, x: Tensor, s: Tensor, w: Tensor, b: Tensor) -> Tensor:
    c = x.size(2)
    h = torch.linear(s, w, b).unsqueeze(1)
    y = torch.layer_norm(x, [c], None, None, 1e-5)
    return (1.0 + h[:, :, :c]) * y + h[:, :, c:]

def albert(self, ids: Tensor, p: List[Tensor], heads: int, layers: int) -> Tensor:
    n = ids.size(1)
    e = torch.embedding(p[0], ids) + p[1][:n].unsqueeze(0) + p[2][0]
    e = torch.layer_norm(e, [e.size(2)], p[3], p[4], 1e-12)
    x = torch.linear(e, p[5], p[6])
    width = x.size(2)
    d = width // heads
    scale = float(d) ** 0.5
    for i in range(layers):
        q = torch.linear(x, p[7], p[8]).view(1, n, heads, d).permute(0, 2, 1, 3)
        k = torch.linear(x, p[9], p[10]).view(1, n, heads, d).permute(0, 2, 1, 3)
        v = torch.linear(x, p[11], p[12]).view(1, n, heads, d).permute(0, 2, 1, 3)
        attention = torch.softmax(torch.matmul(q, k.transpose(-1, -2)) / scale, -1)
        context = torch.matmul(attention, v).transpose(1, 2).flatten(2)
        a = torch.layer_norm(x + torch.linear(context, p[13], p[14]), [width], p[15], p[16], 1e-12)
        f = torch.linear(a, p[17], p[18])
        f = 0.5 * f * (1.0 + torch.tanh(0.7978845608028654 * (f + 0.044715 * torch.pow(f, 3.0))))
        f = torch.linear(f, p[19], p[20])
        x = torch.layer_norm(f + a, [width], p[21], p[22], 1e-12)
    return x

def alignment(self, durations: Tensor, budget: int) -> Tensor:
    ends = torch.cumsum(durations, 0)
    starts = ends - durations
    frame = torch.arange(budget, dtype=durations.dtype).unsqueeze(0)
    return ((frame >= starts.unsqueeze(1)) & (frame < ends.unsqueeze(1))).float()

def sine_source(self, f0: Tensor, phases: Tensor, harmonics: int, scale: int, w: Tensor, b: Tensor) -> Tensor:
    fn = f0 * torch.arange(1, harmonics + 1).float().view(1, 1, harmonics)
    rad = torch.remainder(fn / 24000, 1)
    rad[:, 0, :] = rad[:, 0, :] + phases
    rad = torch.upsample_linear1d(rad.transpose(1, 2), None, False, [1.0 / scale]).transpose(1, 2)
    phase = torch.cumsum(rad, 1) * 2 * 3.141592653589793
    phase = torch.upsample_linear1d(phase.transpose(1, 2) * scale, None, False, [float(scale)]).transpose(1, 2)
    sines = torch.sin(phase) * 0.1
    uv = (f0 > 10).float()
    return torch.tanh(torch.linear(sines * uv, w, b))
)TS";

}  // namespace rarivoredu
