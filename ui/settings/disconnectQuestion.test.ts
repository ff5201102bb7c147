import { NONE_REMAINING, UNKNOWN_REMAINING, disconnectQuestion } from "./disconnectQuestion";

const RULES =
  "Are you sure? You can disconnect and reconnect your account only 3 times. You may only ever reconnect the same Deriv account you first connected. To change to a different account you must contact support.";

describe("disconnectQuestion", () => {
  it.each([
    [3, `${RULES} Attempts remaining: 3.`],
    [1, `${RULES} Attempts remaining: 1.`],
    [0, `${RULES} ${NONE_REMAINING}`],
    [null, `${RULES} ${UNKNOWN_REMAINING}`],
  ])("with %s remaining asks %j", (remaining, question) => {
    expect(disconnectQuestion(remaining)).toBe(question);
  });

  it("never claims a number it does not have", () => {
    expect(disconnectQuestion(null)).not.toMatch(/Attempts remaining: \d/);
  });
});
