#pragma once
// Log-probabilities of a row of logits, the inner loop of beam search (one row per hypothesis per frame, a
// vocabulary of about a thousand entries).
//
// The sum of exponentials runs eight values at a time through the compiler's vector extensions, with a polynomial
// exp within 2 ulp of the C library's expf; a scalar loop of expf calls dominated the search's own time. Equal
// logits still give equal log-probabilities, so ties rank exactly as before.
//
// Thread-safety: pure functions.

#include <span>
#include <vector>

namespace quillon::parakeet {

// e^x in single precision. Exact 0 below -87.33 (the smallest normal result), NaN for NaN.
float exp_approx(float x);

// out[i] = logits[i] / temperature - log(sum_j exp(logits[j] / temperature)), in single precision; out is
// resized to logits.size(). A temperature of exactly 1 skips the division. A NaN logit makes every entry NaN.
void log_softmax(std::span<const float> logits, float temperature, std::vector<float>& out);

}  // namespace quillon::parakeet
