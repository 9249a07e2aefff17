#!/usr/bin/env python3
"""Writes a request list of long texts that mix ASCII, accented Latin and CJK
words, as the service would send it, for bench/run.

    bench/mixed_list.py COUNT > list.json

Names, descriptions and analyses are several hundred bytes each; every request
has one or two captures and a solution path. The output is the same for the
same COUNT (a fixed seed)."""
import json
import random
import sys

ASCII = ("export", "calendar", "sync", "offline", "reports", "search", "team",
         "mobile", "invoice", "faster", "bulk", "edit", "filters", "dashboard",
         "permissions", "webhook", "history", "login", "slow", "tablet")
LATIN = ("café", "résumé", "Überblick", "Größe", "señal", "déjà", "Ärger",
         "garçon", "naïve", "Straße", "tâche", "reçu", "año", "Zürich", "fiançailles")
CJK = ("検索", "同期", "カレンダー", "報告書", "速度", "导出", "团队", "移动端",
       "권한", "대시보드", "履歴", "通知", "請求書", "フィルター", "离线")
KINDS = ("feature", "bug", "improvement")
STATUSES = ("new", "needs_answers", "drafting", "spec_ready", "archived")


def words(rng, size):
    out, length = [], 0
    while length < size:
        pick = rng.random()
        word = rng.choice(ASCII if pick < 0.5 else LATIN if pick < 0.8 else CJK)
        out.append(word)
        length += len(word.encode()) + 1
    return " ".join(out)


def request(rng, i):
    captures = [{"id": f"cap_m{i:07d}_{k}", "name": words(rng, 40),
                 "description": words(rng, 100), "status": "linked"}
                for k in range(1, rng.choice((1, 2)) + 1)]
    reach, impact = rng.choice((0.5, 1, 2.5, 7)), rng.choice((0.5, 1, 2, 3))
    goal, effort = rng.choice((0.6, 1, 1.5)), rng.choice((0.5, 1, 3, 8))
    return {
        "id": f"req_m{i:07d}", "name": words(rng, rng.randint(150, 300)),
        "description": words(rng, rng.randint(200, 320)),
        "analysis": words(rng, rng.randint(200, 320)),
        "type": rng.choice(KINDS), "status": rng.choice(STATUSES),
        "reach": reach, "impact": impact, "goal_alignment": goal, "effort": effort,
        "score": round(reach * impact * goal / effort, 2),
        "captures": captures,
        "solution_paths": [{
            "id": f"sp_m{i:07d}", "question": words(rng, 40), "context": words(rng, 40),
            "impact": "medium", "multiple": rng.random() < 0.5,
            "options": [{"label": words(rng, 20), "impact": words(rng, 12)} for _ in range(3)],
            "selections": []}],
        "spec": None, "created_at": "2026-10-26T18:05:38Z",
    }


def main():
    count = int(sys.argv[1])
    rng = random.Random(17)
    out = sys.stdout
    out.write("[")
    for i in range(1, count + 1):
        if i > 1:
            out.write(",")
        out.write(json.dumps(request(rng, i), ensure_ascii=False, separators=(",", ":")))
    out.write("]")


if __name__ == "__main__":
    main()
