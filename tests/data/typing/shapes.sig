external ( + ) : int -> int -> int = "%addint"
external ( * ) : int -> int -> int = "%mulint"
external ( - ) : int -> int -> int = "%subint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external raise : exn -> 'a = "%raise"
external not : bool -> bool = "%boolnot"
external ( || ) : bool -> bool -> bool = "%sequor"
external ( && ) : bool -> bool -> bool = "%sequand"
exception Negative of int
val check : int -> int
type point = { x : int; y : int; }
type shape =
    Circle of { centre : point; radius : int; }
  | Rect of point * point
  | Group of shape list
val area : shape -> int
val move : ?dx:int -> ?dy:int -> point -> point
val origin : point
val colour : [< `Green | `Red | `Rgb of int * int * int ] -> int
type _ expr =
    Int : int -> int expr
  | Bool : bool -> bool expr
  | Add : int expr * int expr -> int expr
  | Less : int expr * int expr -> bool expr
  | If : bool expr * 'a expr * 'a expr -> 'a expr
  | Pair : 'a expr * 'b expr -> ('a * 'b) expr
  | Hide : 'a expr * ('a -> int) -> int expr
val eval : 'a expr -> 'a
module type ORDERED = sig type t val compare : t -> t -> int end
module type SET =
  sig
    type elt
    type t
    val empty : t
    val add : elt -> t -> t
    val mem : elt -> t -> bool
  end
module Make :
  functor (O : ORDERED) ->
    sig
      type elt = O.t
      type t
      val empty : t
      val add : elt -> t -> t
      val mem : elt -> t -> bool
    end
module Int_order : sig type t = int val compare : int -> int -> int end
module Int_set :
  sig
    type elt = Int_order.t
    type t = Make(Int_order).t
    val empty : t
    val add : elt -> t -> t
    val mem : elt -> t -> bool
  end
module Extended :
  sig
    type elt = Int_order.t
    type t = Make(Int_order).t
    val empty : t
    val add : elt -> t -> t
    val mem : elt -> t -> bool
    val singleton : elt -> t
  end
val small : bool
val set_of :
  (module ORDERED with type t = 'a) -> (module SET with type elt = 'a)
val first : bool
module rec Even : sig val test : int -> bool end
and Odd : sig val test : int -> bool end
class virtual figure :
  string ->
  object
    method virtual area : int
    method bigger : figure -> bool
    method name : string
  end
class square :
  int ->
  object
    val mutable side : int
    method area : int
    method bigger : figure -> bool
    method grow : int -> unit
    method name : string
  end
val unit_square : square
val counter : < next : int >
