// Numbers the requests of one kind so that only the answer to the newest one is used. Requests
// overlap (a poll or a refresh, a reload after a change); an older answer that arrives late would
// otherwise put back what the newer one replaced, such as no review just after submitting.

export class LatestRequest {
  private last = 0;

  /** Starts a request; the number tells its answer apart from earlier and later ones. */
  begin(): number {
    this.last += 1;
    return this.last;
  }

  /** Whether no request was started after the one with this number. */
  isLatest(ticket: number): boolean {
    return ticket === this.last;
  }

  /** Runs `request` and hands its answer or failure on only while it is still the newest. */
  async run<T>(request: () => Promise<T>, onAnswer: (value: T) => void, onFailure: (error: unknown) => void): Promise<void> {
    const ticket = this.begin();
    try {
      const value = await request();
      if (this.isLatest(ticket)) onAnswer(value);
    } catch (error) {
      if (this.isLatest(ticket)) onFailure(error);
    }
  }
}
