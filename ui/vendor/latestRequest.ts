// Numbers overlapping requests of one kind so that only the answer to the newest one is taken:
// an older answer arriving late would otherwise put back what a newer request has moved past.

export class LatestRequest {
  private issued = 0;

  next(): number {
    this.issued += 1;
    return this.issued;
  }

  isLatest(ticket: number): boolean {
    return ticket === this.issued;
  }
}
