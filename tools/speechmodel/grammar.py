"""Closed vocabulary and sentence grammar of the test speech model.

Every sentence is lower-case words, digits (spoken one by one) and capital letters (spelled), separated by single
spaces, without punctuation. Each distinct word is one token of the model, so the vocabulary is exactly the words
listed here plus the blank. Letters that sound like words ("B"/"be", "C"/"see", "R"/"are", "T"/"tea", "U"/"you",
"Y"/"why", "O"/"oh", "I", "A") are left out. Some tokens still sound alike: "to", "too" and "2", "for" and "4",
"there" and "their", "by" and "buy", "our" and "hour", and "red" and "read" when espeak-ng reads the verb in the
past; only the sentence around them tells them apart, so the model's errors concentrate there.
"""

import random

PRONOUNS = ["i", "you", "we", "they", "he", "she"]
OBJECTS = ["me", "you", "him", "her", "us", "them"]
DETERMINERS = ["the", "a", "this", "that", "my", "your", "our", "their", "every", "some"]
NOUNS = """car house door window table chair book letter phone computer garden street city river mountain friend
doctor teacher student child family dog cat bird horse apple bread coffee water tea milk dinner lunch breakfast
meeting report message email ticket train bus plane office school market store kitchen room bed shirt shoe key box
bag paper picture song movie game team music morning evening night week month year day hour minute money price
order number name question answer problem idea plan story list file page screen""".split()
ADJECTIVES = """red blue green black white big small old new good bad happy quick slow warm cold long short bright
dark quiet loud early late clean open empty full heavy easy""".split()
VERBS = """open close send read write find call bring take make see need want like move stop start check play watch
buy sell leave keep show help meet wait turn carry cook paint fix visit print save share""".split()
PAST = """opened closed sent wrote found called brought took made saw needed wanted liked moved stopped started
checked played watched bought sold left kept showed helped met turned carried cooked painted fixed visited printed
saved shared""".split()
PREPOSITIONS = ["in", "on", "at", "to", "from", "with", "for", "under", "near", "behind", "after", "before", "into",
                "by"]
TIMES = ["today", "tomorrow", "yesterday", "now", "later", "soon", "tonight"]
DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
DIGITS = [str(d) for d in range(10)]
LETTERS = list("DEFGHJKLMNPQSVWXZ")
FUNCTION_WORDS = """had please is was will can could should not and but or then there here where when what who how why
do did have has very too again also just only all no yes okay thank thanks hello goodbye be starts ends for of
it""".split()


def _pick(rng, items):
    return items[rng.randrange(len(items))]


def _np(rng, det=True, adj_prob=0.5):
    words = [_pick(rng, DETERMINERS)] if det else ["the"]
    if rng.random() < adj_prob:
        words.append(_pick(rng, ADJECTIVES))
    words.append(_pick(rng, NOUNS))
    return words


def _digits(rng, n):
    return [_pick(rng, DIGITS) for _ in range(n)]


def _code(rng):
    return [_pick(rng, LETTERS) if rng.random() < 0.5 else _pick(rng, DIGITS) for _ in range(rng.randint(2, 5))]


TEMPLATES = [
    lambda r: [_pick(r, PRONOUNS), _pick(r, PAST)] + _np(r) + ([_pick(r, TIMES)] if r.random() < 0.5 else []),
    lambda r: ["please", _pick(r, VERBS)] + _np(r, adj_prob=0.3) + [_pick(r, PREPOSITIONS)] + _np(r, adj_prob=0.2),
    lambda r: ["my", "code", "is"] + _code(r),
    lambda r: ["call", _pick(r, OBJECTS), "at"] + _digits(r, r.randint(3, 5)),
    lambda r: [_pick(r, ["where", "what", "when", "who", "how", "why"]), _pick(r, ["is", "was"])] + _np(r),
    lambda r: _np(r) + [_pick(r, ["is", "was"])] + (["very"] if r.random() < 0.3 else []) + [_pick(r, ADJECTIVES)],
    lambda r: [_pick(r, PRONOUNS), "will", _pick(r, VERBS)] + _np(r) + ["on", _pick(r, DAYS)],
    lambda r: [_pick(r, PRONOUNS), _pick(r, ["can", "could", "should"])] + (["not"] if r.random() < 0.3 else [])
    + [_pick(r, VERBS)] + _np(r) + ([_pick(r, TIMES)] if r.random() < 0.4 else []),
    lambda r: ["the"] + _pick(r, [["meeting"], ["game"], ["movie"], ["train"], ["lunch"]])
    + [_pick(r, ["starts", "ends"]), "at"] + _digits(r, r.randint(1, 2)) + _pick(r, [[], ["on", _pick(r, DAYS)]]),
    lambda r: [_pick(r, ["thank", "thanks"])] + (["you"] if r.random() < 0.5 else []) + ["for"] + _np(r),
    lambda r: ["do", "you", _pick(r, ["want", "need", "like", "have"])] + _np(r) + ["or"] + _np(r, adj_prob=0.2),
    lambda r: [_pick(r, PRONOUNS), "did", "not", _pick(r, VERBS)] + _np(r) + [_pick(r, TIMES)],
    lambda r: [_pick(r, ["send", "bring", "show"])] + _np(r, adj_prob=0.3) + ["to", _pick(r, OBJECTS)]
    + ([_pick(r, TIMES)] if r.random() < 0.5 else []),
    lambda r: [_pick(r, TIMES), _pick(r, PRONOUNS), _pick(r, PAST)] + _np(r, adj_prob=0.2) + [_pick(r, PREPOSITIONS)]
    + _np(r, adj_prob=0.2),
    lambda r: [_pick(r, ["hello", "goodbye", "yes", "no", "okay"])] + _pick(r, [[], ["there"], ["again"]])
    + _pick(r, [[], ["thank", "you"], ["and", "thanks", "for", "all"]]),
    lambda r: ["there", _pick(r, ["is", "was"])] + _np(r) + [_pick(r, PREPOSITIONS)] + _np(r, adj_prob=0.3),
    lambda r: [_pick(r, PRONOUNS), _pick(r, ["have", "has", "had"]), "just", _pick(r, PAST)] + _np(r),
    lambda r: ["it", "is", "also", _pick(r, ADJECTIVES), "and", "then", "it", "is", "too", _pick(r, ADJECTIVES)],
    lambda r: ["who", "will", _pick(r, VERBS), "all", "of"] + _np(r, adj_prob=0.2) + (["here"] if r.random() < 0.5
                                                                                        else ["there"]),
    lambda r: ["page", "number"] + _digits(r, r.randint(1, 3)) + ["only", "be", _pick(r, ADJECTIVES)],
]


def vocabulary():
    """All words of the grammar, in a fixed order (sorted, then digits and letters); no duplicates."""
    words = set()
    for group in (PRONOUNS, OBJECTS, DETERMINERS, NOUNS, ADJECTIVES, VERBS, PAST, PREPOSITIONS, TIMES, DAYS,
                  FUNCTION_WORDS, ["code", "my", "call", "at", "meeting", "game", "movie", "train", "lunch", "page",
                                   "number"]):
        words.update(group)
    words -= set(DIGITS) | set(LETTERS)
    return sorted(words) + DIGITS + LETTERS


def sentence(rng):
    return " ".join(_pick(rng, TEMPLATES)(rng))


def sentences(seed, count, exclude=frozenset()):
    """`count` distinct sentences drawn with `seed`, none of them in `exclude`."""
    rng = random.Random(seed)
    seen, out = set(exclude), []
    while len(out) < count:
        s = sentence(rng)
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


if __name__ == "__main__":
    vocab = vocabulary()
    print(len(vocab), "words")
    rng = random.Random(1)
    for _ in range(20):
        s = sentence(rng)
        assert all(w in vocab for w in s.split()), s
        print(s)
