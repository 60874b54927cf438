// An intrusive link that ties its owner into a circular doubly linked ring
// with no head and no count. The render materials keep their global list
// with it, behind an anchor link that owns nothing. A link on its own is a
// ring of one.
#pragma once

struct RingLink {
    void* owner = nullptr;
    RingLink* next = this;
    RingLink* previous = this;

    RingLink() = default;
    // A copy would claim a place that its neighbours do not point back to.
    RingLink(const RingLink&) = delete;
    RingLink& operator=(const RingLink&) = delete;

    void Init(void* newOwner)
    {
        owner = newOwner;
        next = previous = this;
    }

    // Takes the link out of its ring. Its own next and previous still point
    // where they did, so a link is re-initialised or moved before it is used
    // again; an owner that ends unlinks once.
    void Unlink()
    {
        previous->next = next;
        next->previous = previous;
    }

    // Takes the link out of its ring and puts it just before `other`, in
    // other's ring; returns `other`. Moved before itself it stays where it is:
    // the steps would otherwise leave its old predecessor pointing at a link
    // that no longer leads back.
    RingLink* MoveBefore(RingLink* other)
    {
        if (other == this)
            return other;
        Unlink();
        next = other;
        previous = other->previous;
        other->previous->next = this;
        other->previous = this;
        return other;
    }
};
