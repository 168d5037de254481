"""Networks of the test speech model: log-mel front end, encoder (80 ms frames), prediction network and joint.

The same modules are used for training and for the ONNX export, so the exported preprocessor computes exactly the
features the encoder was trained on.
"""

import torch
import torch.nn.functional as F
import torchaudio
from torch import nn

SAMPLE_RATE = 16000
N_FFT = 512
WIN = 400  # 25 ms
HOP = 160  # 10 ms; the encoder subsamples by 8 -> 80 ms frames
N_MELS = 80
LOG_FLOOR = 1e-6


class LogMel(nn.Module):
    """waveforms [B, N] float in [-1, 1], lens [B] int64 -> features [B, 80, N // 160 + 1], lens [B] int64.

    Power spectrum by a strided convolution with a Hann-windowed DFT basis (zero padding of n_fft / 2 on both
    sides), Slaney mel filters up to 8 kHz, natural log with a small floor, then every mel band normalised to zero
    mean and unit deviation over the utterance. Batch size 1 is what the engine uses; with padded batches the
    normalisation would include the padding.
    """

    def __init__(self):
        super().__init__()
        window = torch.hann_window(WIN, periodic=False)
        window = F.pad(window, ((N_FFT - WIN) // 2, (N_FFT - WIN) // 2))
        n = torch.arange(N_FFT, dtype=torch.float64)
        k = torch.arange(N_FFT // 2 + 1, dtype=torch.float64)
        angle = 2.0 * torch.pi * k[:, None] * n[None, :] / N_FFT
        basis = torch.cat([torch.cos(angle), -torch.sin(angle)]) * window.double()[None, :]
        self.register_buffer("basis", basis.float().unsqueeze(1))  # [2 * 257, 1, 512]
        fb = torchaudio.functional.melscale_fbanks(N_FFT // 2 + 1, 0.0, SAMPLE_RATE / 2, N_MELS, SAMPLE_RATE,
                                                   norm="slaney", mel_scale="slaney")
        self.register_buffer("fb", fb.t().contiguous())  # [80, 257]

    def forward(self, waveforms, lens):
        x = F.pad(waveforms.unsqueeze(1), (N_FFT // 2, N_FFT // 2))
        spec = F.conv1d(x, self.basis, stride=HOP)
        half = N_FFT // 2 + 1
        power = spec[:, :half] ** 2 + spec[:, half:] ** 2
        mel = torch.log(torch.matmul(self.fb, power) + LOG_FLOOR)
        mean = mel.mean(dim=2, keepdim=True)
        std = ((mel - mean) ** 2).mean(dim=2, keepdim=True).sqrt()
        return (mel - mean) / (std + 1e-5), torch.div(lens, HOP, rounding_mode="floor") + 1

    @torch.no_grad()
    def fast(self, wave):
        """The same features for one utterance [N] by FFT (training only: several times cheaper than the
        convolution, which exists for a plain ONNX graph; the two agree to about 1e-5)."""
        window = torch.hann_window(WIN, periodic=False)
        spec = torch.stft(wave, N_FFT, HOP, WIN, window, center=True, pad_mode="constant", return_complex=True)
        mel = torch.log(torch.matmul(self.fb, spec.real ** 2 + spec.imag ** 2) + LOG_FLOOR)
        mean = mel.mean(dim=1, keepdim=True)
        std = ((mel - mean) ** 2).mean(dim=1, keepdim=True).sqrt()
        return (mel - mean) / (std + 1e-5)


def subsampled_lengths(lens):
    for _ in range(3):
        lens = torch.div(lens - 1, 2, rounding_mode="floor") + 1
    return lens


class ConvBlock(nn.Module):
    """Residual block: depthwise convolution over time, batch norm, ReLU, pointwise mix, dropout."""

    def __init__(self, width, kernel=5, dropout=0.1):
        super().__init__()
        self.depthwise = nn.Conv1d(width, width, kernel, padding=kernel // 2, groups=width)
        self.norm = nn.BatchNorm1d(width)
        self.pointwise = nn.Conv1d(width, width, 1)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x):
        return x + self.dropout(self.pointwise(torch.relu(self.norm(self.depthwise(x)))))


class Encoder(nn.Module):
    """features [B, 80, T], lens [B] -> outputs [B, 256, T'] with T' = ceil(T / 8) (80 ms frames), lens [B].

    Three stride-2 convolutions take 10 ms feature frames to 80 ms frames; six residual depthwise-separable
    blocks (kernel 5) then see about two seconds of context on each side combined.
    """

    WIDTH = 256

    def __init__(self, channels=192, blocks=6):
        super().__init__()
        self.subsample = nn.Sequential(
            nn.Conv1d(N_MELS, channels, 3, stride=2, padding=1), nn.ReLU(),
            nn.Conv1d(channels, channels, 3, stride=2, padding=1), nn.ReLU(),
            nn.Conv1d(channels, self.WIDTH, 3, stride=2, padding=1), nn.ReLU())
        self.blocks = nn.Sequential(*[ConvBlock(self.WIDTH) for _ in range(blocks)])

    def forward(self, features, lens):
        return self.blocks(self.subsample(features)), subsampled_lengths(lens)


class Predictor(nn.Module):
    """Prediction network: previous token (the blank stands for the start) and LSTM state (h, c), each [1, B, H]."""

    HIDDEN = 128

    def __init__(self, vocab_size):
        super().__init__()
        self.embed = nn.Embedding(vocab_size, self.HIDDEN)
        self.rnn = nn.LSTM(self.HIDDEN, self.HIDDEN, batch_first=True)

    def forward(self, tokens, state=None):
        out, state = self.rnn(self.embed(tokens), state)
        return out, state


class Joint(nn.Module):
    def __init__(self, vocab_size, enc_width=Encoder.WIDTH, pred_width=Predictor.HIDDEN, hidden=96):
        super().__init__()
        self.enc = nn.Linear(enc_width, hidden)
        self.pred = nn.Linear(pred_width, hidden)
        self.out = nn.Linear(hidden, vocab_size)

    def forward(self, enc, pred):
        """enc [B, T, E], pred [B, U, P] -> logits [B, T, U, V]."""
        return self.out(torch.tanh(self.enc(enc).unsqueeze(2) + self.pred(pred).unsqueeze(1)))


class Transducer(nn.Module):
    def __init__(self, vocab_size):
        super().__init__()
        self.vocab_size = vocab_size  # including the blank, which is the last id
        self.encoder = Encoder()
        self.predictor = Predictor(vocab_size)
        self.joint = Joint(vocab_size)
        # Training only (not exported): a CTC head on the encoder. Its loss teaches the encoder where the words
        # are much sooner than the transducer loss alone, which otherwise sits for long on all-blank output.
        self.ctc_head = nn.Linear(Encoder.WIDTH, vocab_size)

    @property
    def blank(self):
        return self.vocab_size - 1

    def loss(self, features, feat_lens, targets, target_lens, ctc_weight=0.3):
        enc, enc_lens = self.encoder(features, feat_lens)
        enc = enc.transpose(1, 2)  # [B, T', E]
        start = torch.full((targets.shape[0], 1), self.blank, dtype=torch.long)
        pred, _ = self.predictor(torch.cat([start, targets], dim=1))
        if int(target_lens.max()) == 0:
            # Only non-speech utterances: the one path emits a blank at every frame from the start state. (The
            # loss function needs at least one target position, so this case is computed here.)
            logp = torch.log_softmax(self.joint(enc, pred[:, :1]), dim=-1)[:, :, 0, self.blank]  # [B, T']
            mask = torch.arange(enc.shape[1])[None, :] < enc_lens[:, None]
            rnnt = -(logp * mask).sum(dim=1).mean()
        else:
            logits = self.joint(enc, pred[:, :int(target_lens.max()) + 1])
            rnnt = torchaudio.functional.rnnt_loss(logits, targets[:, :int(target_lens.max())].int(), enc_lens.int(),
                                                   target_lens.int(), blank=self.blank, reduction="mean", clamp=-1)
        if not ctc_weight:
            return rnnt
        log_probs = torch.log_softmax(self.ctc_head(enc), dim=-1).transpose(0, 1)  # [T', B, V]
        ctc = torch.nn.functional.ctc_loss(log_probs, targets, enc_lens, target_lens, blank=self.blank,
                                           reduction="sum", zero_infinity=True) / targets.shape[0]
        return (1.0 - ctc_weight) * rnnt + ctc_weight * ctc

    @torch.no_grad()
    def greedy(self, features, feat_lens, max_symbols=10):
        """Greedy decoding of one utterance, the way the engine decodes a plain transducer."""
        enc, enc_lens = self.encoder(features, feat_lens)
        enc = enc[0].t()
        tokens, state = [], None
        prev = torch.tensor([[self.blank]])
        pred, next_state = self.predictor(prev, state)
        for t in range(int(enc_lens[0])):
            emitted = 0
            while emitted < max_symbols:
                k = int(self.joint(enc[t:t + 1].unsqueeze(0), pred)[0, 0, 0].argmax())
                if k == self.blank:
                    break
                tokens.append(k)
                emitted += 1
                state = next_state
                pred, next_state = self.predictor(torch.tensor([[k]]), state)
        return tokens
