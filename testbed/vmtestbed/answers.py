"""Answer switches of the non-HTTP stand-ins: rules that change what a
service answers (a redirect instead of a peer list, another session id...),
set at start from the service's config ("answers": [...]) and at run time
through the control service (POST/DELETE /answers/<service>).

A rule is a JSON object; the service names its match keys (for example
"transport" and "command") and its other fields. `times` (optional) limits
how many requests it applies to. Of the rules matching a request the one set
last wins.
"""

import threading


class AnswerTable:
    def __init__(self, parse):
        self._parse = parse  # raises ValueError on a bad rule; returns the rule dict
        self._rules = []
        self._lock = threading.Lock()

    def _checked(self, obj):
        rule = self._parse(obj)
        times = rule.get("times")
        if times is not None and (isinstance(times, bool) or not isinstance(times, int) or times < 1):
            raise ValueError("answer field 'times' must be a positive integer")
        return rule

    def set(self, obj):
        self.set_many([obj])

    def set_many(self, objs):
        """Adds every rule, or none when one of them is bad (ValueError)."""
        rules = [self._checked(o) for o in objs]
        with self._lock:
            self._rules.extend(rules)

    def clear(self):
        with self._lock:
            self._rules.clear()

    def list(self):
        with self._lock:
            return [dict(r) for r in self._rules]

    def take(self, **request):
        """The last rule whose match keys all equal the request's; counted."""
        with self._lock:
            for rule in reversed(self._rules):
                match = rule.get("match", {})
                if all(request.get(k) == v for k, v in match.items()):
                    if rule.get("times") is not None:
                        rule["times"] -= 1
                        if rule["times"] <= 0:
                            self._rules.remove(rule)
                    return rule
            return None
